#pragma once
// Expanding a downloaded city zip into the engine's offline folder, safely.
//
// Entry names are checked before anything is written: an absolute name, a
// ".." or empty component, a backslash, a NUL or a name over 1,024 bytes is
// refused, and so are links, devices, pipes and sockets. Each file is
// written as "<name>.tmp" (the engine takes a city with a ".dat.tmp" beside
// it as not installed) and all are renamed into place only after every
// entry was expanded and its checksum and size checked; on any failure the
// ".tmp" files are removed and the folder is as it was. No existing link on
// the way to a target is followed, and every target resolves inside the
// folder. The bytes written in all are bounded (a zip bomb stops at the
// bound), and so is the number of entries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QVUnzipLimits {
  // All entries together, expanded; a larger zip is refused.
  std::uint64_t maxTotalBytes = std::uint64_t(4) << 30;
  std::uint64_t maxEntries = 10000;
};

struct QVUnzipOutcome {
  // 0 expanded; -3 the archive does not open; -4 an entry could not be
  // expanded or was refused.
  int code = 0;
  std::string reason;
  // The files put in place, relative to the folder.
  std::vector<std::string> written;
};

// The entry's path relative to the folder, or none when the name is
// refused (see above). A name ending in '/' is a folder.
std::optional<std::filesystem::path> QVUnzipSafeEntryPath(std::string_view name);

QVUnzipOutcome QVUnzipIntoFolder(const std::string& zipPath, const std::filesystem::path& folder,
                                 const QVUnzipLimits& limits);
// The same from bytes in memory (fuzzing, tests).
QVUnzipOutcome QVUnzipMemoryIntoFolder(std::string_view zip, const std::filesystem::path& folder,
                                       const QVUnzipLimits& limits);
