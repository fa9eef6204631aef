#pragma once
// The keychain: small items kept by key, one file per key in a private
// folder of the user, "<data home>/vexa/keychain", where the data home is
// $XDG_DATA_HOME or else "$HOME/.local/share".
//
// The folder is made with mode 0700 (an existing one must be a real folder
// of this user, and is set back to 0700); item files get mode 0600 and are
// replaced atomically (written beside, flushed, renamed over), so a reader
// sees the old item or the new one, never a part. A writer holds a lock on
// its temporary from before the temporary's name can be seen until the
// rename; the first use of the folder in a process
// (and after set_folder) removes temporaries that no writer holds, the
// leftovers of killed writes. Keys become file names,
// so a key must be 1 to 200 characters of [0-9A-Za-z._-] and not start
// with '.'; others are refused. Items are at most 1 MiB.
//
// Meant for identifiers, not secrets: the files are protected by their
// mode only. Any thread; concurrent writers of one key leave one of the
// values.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::security::keychain {

inline constexpr std::size_t kMaxItemBytes = std::size_t(1) << 20;

bool set(std::string_view key, std::string_view bytes);
// Nothing when there is no item, the key is refused or the file is not a
// plain file of the allowed size.
std::optional<std::string> get(std::string_view key);
// True when no item of the key is left.
bool remove(std::string_view key);

bool is_valid_key(std::string_view key);
// The folder in use; another one for tests (nothing returns to the default).
std::filesystem::path folder();
void set_folder(std::optional<std::filesystem::path> folder);

}  // namespace platform::security::keychain
