#pragma once
// Expanding a downloaded city zip into the engine's offline folder, safely
// and all or nothing.
//
// Entry names are checked before anything is written: an absolute name, a
// ".." or empty component, a backslash, a NUL or a name over 1,024 bytes is
// refused, and so are links, devices, pipes and sockets, names ending in
// ".tmp" (in any case of letters), the staging folder's own name, and any
// name that is or lies under one of the protected names (the files of other
// cities, the folder's own files), compared without regard to case, so that
// no entry stands for one of them on a file system that ignores case.
//
// A city's zip (`cityFolder` set) carries one city file: at the top of the
// folder the only name that ends in ".dat" is `cityFile`, and it is a file;
// no name there ends in ".zip" (the engine takes "<city>.zip" beside a city
// file as an install under way, so such a name would hide that city). The
// city file may take the place of a folder or link left where it belongs.
//
// Every entry, folders included, is first expanded into the staging folder
// ".install/new" inside the offline folder, its checksum and size checked;
// nothing outside the staging folder changes until the whole zip has been
// expanded. Then a journal of the entries is written, and each file is put
// in place by a rename, the file it replaces moved to ".install/old" first.
// If a rename fails, every entry put in place is taken back and every
// replaced file restored, so a refused zip leaves the folder exactly as it
// was; a process stopped half-way is put back the same way by
// QVUnzipRecover on the next start. Until the last rename the old files are
// the ones in place, so an installed city stays usable while its new
// version is expanded. No existing link on the way to a target is followed,
// and every target resolves inside the folder. The bytes written in all are
// bounded (a zip bomb stops at the bound), and so is the number of entries.
//
// Expansions, recoveries and finishes of one folder take turns: each holds
// the folder's lock (the system's, on the folder itself) while it runs, so
// two threads, or two processes, expanding into one folder both expand, one
// after the other. A caller that keeps a journal until QVUnzipFinish
// (`keepUntilFinished`) is the folder's only such caller.
//
// Ownership: plain functions over files; nothing is held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The staging folder inside the offline folder.
inline constexpr const char* kQVUnzipStagingName = ".install";

struct QVUnzipLimits {
  // All entries together, expanded; a larger zip is refused.
  std::uint64_t maxTotalBytes = std::uint64_t(4) << 30;
  std::uint64_t maxEntries = 10000;
  // Paths relative to the folder ("sanya.dat") that no entry may be or lie
  // under, whatever the case of its letters.
  std::set<std::string> protectedNames;
  // The zip is a city's: its one city file at the top of the folder is
  // `cityFile` ("sanya.dat"; empty: none), and no other name there is one
  // the engine reads as a city's.
  bool cityFolder = false;
  std::string cityFile;
  // Recorded in the journal; QVUnzipRecover answers it for an install that
  // was complete when the process stopped.
  std::string tag;
  // On success the journal stays, marked complete, until QVUnzipFinish: a
  // caller that records the install elsewhere (a package file) finishes
  // only once that is written, so a stop in between is found again.
  bool keepUntilFinished = false;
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

struct QVUnzipRecovery {
  // An install was found complete: its tag. Its journal stays until
  // QVUnzipFinish.
  std::optional<std::string> completed;
  // An install stopped part-way was taken back.
  bool rolledBack = false;
  // One could not be taken back whole (a rename failed): its staging, with
  // the files it replaced, stays for the next attempt, and no install is
  // made until then.
  bool stuck = false;
};
// Puts the folder in order after a process stopped during an install: an
// install whose renames had not all happened is taken back (the replaced
// files restored, the new ones removed); an unfinished staging is removed.
QVUnzipRecovery QVUnzipRecover(const std::filesystem::path& folder);
// Removes the staging folder of a complete install (its journal first).
void QVUnzipFinish(const std::filesystem::path& folder);

// Called before every change an install makes to the files (and by the
// offline manager before its own file changes of an install): tests stop
// the process there. None by default.
using QVUnzipFileChangeHook = void (*)(const char* what);
void QVUnzipSetFileChangeHook(QVUnzipFileChangeHook hook);
void QVUnzipFileChange(const char* what);
