// The Windows directory of this system: where "QX400.INI", "SYSTEM.INI" and
// "ROUTER.INI" live. $QX400_WINDIR, else ${XDG_CONFIG_HOME:-$HOME/.config}/qx400.
#pragma once

#include <filesystem>
#include <string_view>

namespace qx::platform {

// The directory (not created here). Empty path when no variable gives one.
std::filesystem::path WindowsDirectory();

// A path written in Windows form inside a setting: '\' is read as '/', and a
// path that begins with '\' (or a bare file name) is taken relative to the
// Windows directory. An absolute POSIX path is kept as it is.
std::filesystem::path ResolveWindowsPath(std::string_view path);

}  // namespace qx::platform
