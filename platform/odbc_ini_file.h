// The one writer of the odbc.ini files several processes share (the driver's
// write-back, the setup library's data sources): edits of the file's text
// that change only what they name, and the file replaced whole under a lock
// only its writers can take, so that no writer loses another's lines and a
// reader sees the old file or the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx::platform {

// One key an edit sets or removes.
struct OdbcIniKey {
  enum class Action : std::uint8_t {
    kSet,     // the value; a missing key given an empty value is left missing
    kStore,   // the value, and the key's line, also when the value is empty
    kRemove,  // every line of the key goes
  };
  std::string_view key;
  std::string_view value;
  Action action = Action::kSet;
};

// The result of editing the text of an odbc.ini.
struct OdbcIniEdit {
  bool found = false;    // the text holds the section
  bool changed = false;  // `text` differs from the input
  std::string text;      // the text with the keys set (when changed)
};

// Sets (and removes) the keys in the first section named `section`
// (compared without regard to case, as unixODBC finds it), changing nothing
// else: a key's line keeps its spelling, indentation and spacing and gets the
// new value; a missing key gets a line of its own after the section's last
// key. A key whose value (without its outer blanks, as unixODBC reads it) is
// already the one given, or a missing key given an empty value to set, is
// left alone; when every key is, nothing changes. Values are written without
// their outer blanks.
OdbcIniEdit EditOdbcIniText(std::string_view text, std::string_view section,
                            std::span<const OdbcIniKey> keys);

// The keys of the first section named `section` with their values as
// unixODBC reads them (trimmed), in file order; nullopt when there is no such
// section.
std::optional<std::vector<std::pair<std::string, std::string>>> OdbcIniSectionKeys(
    std::string_view text, std::string_view section);

// The keys of every section named `section` (one list a section), in file
// order.
std::vector<std::vector<std::pair<std::string, std::string>>> OdbcIniAllSectionKeys(
    std::string_view text, std::string_view section);

// The names of the text's sections, in file order.
std::vector<std::string> OdbcIniSectionNames(std::string_view text);

// The text without any section named `section` (its header and every line up
// to the next section); `removed` tells whether there was one.
std::string RemoveOdbcIniSection(std::string_view text, std::string_view section,
                                 bool* removed = nullptr);

// The text with a new section at its end holding `keys` in order.
std::string AppendOdbcIniSection(std::string_view text, std::string_view section,
                                 std::span<const std::pair<std::string, std::string>> keys);

// Why unixODBC reads `text` otherwise than the functions above (so that an
// edit made here would change what it reads elsewhere in the file): a line
// of kUnixOdbcLinePiece bytes or more, which it reads in pieces, each a line
// of its own; or a first entry or section header that it does not take for
// the start of the first section (an entry before it, an indented header),
// after which it reads nothing of the file. nullopt when it reads it alike.
inline constexpr std::size_t kUnixOdbcLinePiece = 999;
std::optional<std::string> OdbcIniMisreading(std::string_view text);

// An odbc.ini larger than this is no odbc.ini and is left alone.
inline constexpr std::size_t kMaxOdbcIniFile = 16u << 20;

// The whole file, read without a lock; false (with errno) when it is
// missing, is no regular file, cannot be read or is larger than
// kMaxOdbcIniFile.
bool ReadOdbcIniFile(const std::string& path, std::string& text);

// Why an update did not store the file.
enum class OdbcIniFailure : std::uint8_t {
  kNone,
  kMissing,     // no such file (and it was not to be created)
  kUnread,      // it could not be read, or is too large
  kLocked,      // another writer held the lock for the whole wait
  kDeclined,    // the edit refused the text it was given
  kUnstored,    // the new file could not be written whole (full disk, size limit, ...)
  kUnwritable,  // this process may not write the file (only the directory, perhaps)
  kMisread,     // unixODBC reads the file (or would read the new one) otherwise: `detail`
  kObstructed,  // a file no writer made stands at the writers' lock's name: `detail`
};

struct OdbcIniUpdate {
  OdbcIniFailure failure = OdbcIniFailure::kNone;
  int error = 0;         // the errno of the failure, 0 when none applies
  bool written = false;  // the file was replaced
  std::string detail;    // of kMisread: where and how; of kObstructed: the file and why
  bool ok() const { return failure == OdbcIniFailure::kNone; }
};

// A refused update in words for a person: the file, and why ("<file>: No
// space left on device", "<file>: another program kept it locked").
std::string DescribeOdbcIniFailure(const std::string& file, const OdbcIniUpdate& update);

// What an edit makes of the file's text: nullopt writes nothing; `declined`
// (set by the edit) refuses the update.
using OdbcIniEditor =
    std::function<std::optional<std::string>(std::string_view text, bool& declined)>;

// Edits the file at `path` (a symbolic link stays one: the file it names is
// replaced): a file this process may not write is refused; under an
// exclusive lock of its writers (`WritersLock`, platform/writers_lock.h:
// a stranger's file at the lock's name is removed, or, where it cannot be,
// the update refused naming it), waited for a few seconds at most, the file is read whole (as empty
// when it is missing and `create`), a text unixODBC reads otherwise is refused, `edit` is asked for
// the new text and the file is replaced by a temporary file beside it, flushed to disk and renamed
// over it. The new file keeps the old one's mode, owner, group and access ACL (the group alone
// where the owner cannot be given away, the group's rights narrowed where neither can) and is never
// open to anyone the old one was not, from its creation on, whatever default ACL the directory has
// (a new file gets 0666 less the umask, and no ACL). The lock ends with the call, also in a child
// forked meanwhile. Any failure leaves the file as it was.
OdbcIniUpdate UpdateOdbcIniFile(const std::string& path, bool create, const OdbcIniEditor& edit);

}  // namespace qx::platform
