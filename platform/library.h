// Loading a library "by name", as LoadLibrary("WENDOK32.DLL") did: "X.DLL" maps
// to "libx.so" (lower case), looked up first in the directory of the module
// that holds `anchor` (an address inside the loading library or program), then
// on the normal search path. Nothing else in the system calls dlopen.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qx::platform {

// "WENDOK32.DLL" -> "libwendok32.so"; a name without ".DLL" gets ".so" added.
std::string SharedObjectName(std::string_view dll_name);

class Library {
 public:
  // nullptr when it cannot be loaded; LastLoadError() then says why.
  static std::unique_ptr<Library> Load(std::string_view dll_name, const void* anchor);
  // The library when it is already loaded in the process, without loading it.
  static std::unique_ptr<Library> FindLoaded(std::string_view dll_name, const void* anchor);
  static std::string LastLoadError();

  ~Library();  // releases this reference
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The entry's address, or nullptr.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  const std::string& path() const { return path_; }

 private:
  Library(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

}  // namespace qx::platform
