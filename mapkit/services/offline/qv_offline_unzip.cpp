#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "platform/foundation/fd_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <system_error>

#include <unzip.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 1024;

// ---- reading a zip from memory through minizip's file functions ----

struct MemoryFile {
  const char* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
};

voidpf memOpen(voidpf opaque, const void*, int) { return opaque; }
uLong memRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  const std::uint64_t left = f->pos < f->size ? f->size - f->pos : 0;
  const uLong n = static_cast<uLong>(std::min<std::uint64_t>(left, size));
  if (n > 0) std::memcpy(buf, f->data + f->pos, n);
  f->pos += n;
  return n;
}
uLong memWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T memTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }
long memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->size; break;
    default: return -1;
  }
  if (offset > f->size || base > f->size - offset) return -1;
  f->pos = base + offset;
  return 0;
}
int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf) { return 0; }

struct Unzip {
  unzFile file = nullptr;
  ~Unzip() {
    if (file != nullptr) unzClose(file);
  }
};

std::atomic<QVUnzipFileChangeHook> g_fileChangeHook{nullptr};

std::string lowerCase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool isRealFolder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the folders of `rel` under `base`, one component at a time, never
// through a link or over a file.
bool makeFolders(const fs::path& base, const fs::path& rel) {
  fs::path at = base;
  for (const fs::path& part : rel) {
    at /= part;
    if (present(at)) {
      if (!isRealFolder(at)) return false;
      continue;
    }
    QVUnzipFileChange("make a staging folder");
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (!isRealFolder(at)) return false;
  }
  return true;
}

// Every folder on the way from `base` to `rel` (not `rel` itself) is a
// real folder or not there at all: nothing reached through `rel` lies
// behind a link.
bool noLinkOnTheWay(const fs::path& base, const fs::path& rel) {
  fs::path at = base;
  const fs::path parent = rel.parent_path();
  for (const fs::path& part : parent) {
    at /= part;
    if (!present(at)) return true;
    if (!isRealFolder(at)) return false;
  }
  return true;
}

bool insideFolder(const fs::path& canonicalFolder, const fs::path& target) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(target, ec);
  if (ec) return false;
  const std::string f = canonicalFolder.string() + "/";
  const std::string t = resolved.string();
  return t.size() > f.size() && t.compare(0, f.size(), f) == 0;
}

void syncPath(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// One expansion, recovery or finish at a time in a folder, across threads
// and processes alike: they share the folder's staging and journal. The
// lock is the system's (flock) on the folder itself, so it adds no file to
// the folder, goes with a killed process, and conflicts between two opens
// in one process as between two processes. Taken waiting.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
    int fd;
    do {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    int r;
    do {
      r = ::flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      ::close(fd);
      return;
    }
    m_fd = fd;
    m_pid = ::getpid();
  }
  // Let go explicitly: a child forked meanwhile (without exec) shares the
  // open folder, and closing alone would leave the lock held for as long as
  // that child lives. Only the process that took it lets it go.
  ~FolderLock() {
    if (m_fd < 0) return;
    if (::getpid() == m_pid) ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  pid_t m_pid = -1;
};

// A small file written whole and synced; false when it cannot be.
bool writeSmallFile(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = platform::foundation::write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// One change an install makes in the folder: a folder it makes, or a file
// it puts in place.
struct Change {
  fs::path rel;
  bool folder = false;
};

struct Staging {
  fs::path root, fresh, old, journal, done;
  explicit Staging(const fs::path& folder)
      : root(folder / kQVUnzipStagingName),
        fresh(root / "new"),
        old(root / "old"),
        journal(root / "journal"),
        done(root / "complete") {}
};

constexpr std::string_view kJournalHead = "vexa-install 1\n";

std::string journalText(const std::string& tag, const std::vector<Change>& changes) {
  std::string text(kJournalHead);
  text += "tag " + tag + "\n";
  for (const Change& c : changes) text += (c.folder ? "d " : "f ") + c.rel.generic_string() + "\n";
  return text;
}

// The journal's tag and changes; none when it is not a journal. Every name
// is checked again: the file is read back from disk.
std::optional<std::pair<std::string, std::vector<Change>>> readJournal(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > (std::size_t(64) << 20)) break;
  }
  ::close(fd);
  if (text.compare(0, kJournalHead.size(), kJournalHead) != 0) return std::nullopt;
  std::pair<std::string, std::vector<Change>> out;
  std::string_view rest = std::string_view(text).substr(kJournalHead.size());
  bool first = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // cut short: never complete
    const std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (first) {
      if (line.substr(0, 4) != "tag ") return std::nullopt;
      out.first = std::string(line.substr(4));
      first = false;
      continue;
    }
    if (line.size() < 3 || (line[0] != 'f' && line[0] != 'd') || line[1] != ' ') return std::nullopt;
    const std::optional<fs::path> rel = QVUnzipSafeEntryPath(line.substr(2));
    if (!rel) return std::nullopt;
    out.second.push_back({*rel, line[0] == 'd'});
  }
  if (first) return std::nullopt;
  return out;
}

// Takes back the changes, last first. Each step is one rename or removal,
// and the state between any two steps reads the same way, so a process
// stopped here is taken back the rest of the way on the next start:
//   new staged, nothing set aside: the entry was never put in place;
//   new staged, the old file set aside: put it back;
//   nothing staged (it is in place), the old file set aside: move the new
//   file back to the staging, then put the old one back;
//   nothing staged, nothing set aside: the new file was put where none
//   was: move it back to the staging.
bool takeBack(const fs::path& folder, const Staging& st, const std::vector<Change>& changes) {
  bool ok = true;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    const fs::path final = folder / it->rel;
    // The journal is read back from disk: a change reached through a link
    // (in the folder or in the staging) is none an install made, and is
    // never made.
    if (!noLinkOnTheWay(folder, it->rel) || !noLinkOnTheWay(st.fresh, it->rel) || !noLinkOnTheWay(st.old, it->rel)) {
      continue;
    }
    if (it->folder) {
      // Made by the install; empty again once its files are taken back.
      if (isRealFolder(final)) {
        QVUnzipFileChange("remove a folder the install made");
        ::rmdir(final.c_str());
      }
      continue;
    }
    const fs::path fresh = st.fresh / it->rel;
    const fs::path old = st.old / it->rel;
    if (!present(fresh) && present(final)) {
      if (!makeFolders(st.fresh, it->rel.parent_path())) {
        ok = false;
        continue;
      }
      QVUnzipFileChange("take a new file back");
      if (std::rename(final.c_str(), fresh.c_str()) != 0) {
        ok = false;
        continue;
      }
    }
    if (present(old)) {
      QVUnzipFileChange("put a replaced file back");
      if (std::rename(old.c_str(), final.c_str()) != 0) ok = false;
    }
  }
  return ok;
}

void removeStaging(const Staging& st) {
  std::error_code ec;
  if (!present(st.root)) return;
  QVUnzipFileChange("remove the staging");
  // Never follows a link: a link in its place is removed itself.
  fs::remove_all(st.root, ec);
}

// Puts every staged change in place; on a failure takes back what was done
// (`*whole` says whether all of it could be).
bool commit(const fs::path& folder, const Staging& st, const std::vector<Change>& changes, std::string* why,
            bool* whole) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    const fs::path final = folder / c.rel;
    bool ok = true;
    if (c.folder) {
      QVUnzipFileChange("make a folder");
      ok = ::mkdir(final.c_str(), 0755) == 0 || (errno == EEXIST && isRealFolder(final));
    } else {
      if (present(final)) {
        if (!present(st.old)) {
          QVUnzipFileChange("make the staging");
          ok = ::mkdir(st.old.c_str(), 0755) == 0;
        }
        ok = ok && makeFolders(st.old, c.rel.parent_path());
        if (ok) {
          QVUnzipFileChange("set a replaced file aside");
          ok = std::rename(final.c_str(), (st.old / c.rel).c_str()) == 0;
        }
      }
      if (ok) {
        QVUnzipFileChange("put a file in place");
        ok = std::rename((st.fresh / c.rel).c_str(), final.c_str()) == 0;
      }
    }
    if (!ok) {
      *why = "an entry cannot be put in place: " + c.rel.generic_string();
      *whole = takeBack(folder, st, std::vector<Change>(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(i) + 1));
      return false;
    }
  }
  return true;
}

QVUnzipRecovery recoverLocked(const fs::path& folder);
void finishLocked(const fs::path& folder);

// Holds the folder's lock (see FolderLock) for the whole expansion.
QVUnzipOutcome expand(unzFile zip, const fs::path& folder, const QVUnzipLimits& limits) {
  QVUnzipOutcome out;
  const Staging st(folder);
  auto fail = [&](std::string reason) {
    removeStaging(st);
    out.code = -4;
    out.reason = std::move(reason);
    out.written.clear();
    return out;
  };
  // A failure after the renames began whose take-back did not go through
  // whole: the staging, with the replaced files set aside and the journal,
  // stays for the next start to finish it; removing it would lose them.
  auto failKeepingStaging = [&](std::string reason) {
    out.code = -4;
    out.reason = std::move(reason) + " (not all could be taken back yet)";
    out.written.clear();
    return out;
  };
  std::error_code ec;
  const fs::path canonicalFolder = fs::canonical(folder, ec);
  if (ec || !isRealFolder(folder)) {
    out.code = -4;
    out.reason = "the offline folder does not exist";
    return out;
  }
  // A staging left by an earlier stop: put in order first.
  const QVUnzipRecovery earlier = recoverLocked(folder);
  if (earlier.completed) finishLocked(folder);
  if (earlier.stuck) {
    out.code = -4;
    out.reason = "an earlier install could not be taken back whole";
    return out;
  }

  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return fail("the central directory cannot be read");
  if (global.number_entry > limits.maxEntries) return fail("too many entries");
  QVUnzipFileChange("make the staging");
  if (::mkdir(st.root.c_str(), 0755) != 0) return fail("the staging folder cannot be made");
  QVUnzipFileChange("make the staging");
  if (::mkdir(st.fresh.c_str(), 0755) != 0) return fail("the staging folder cannot be made");

  // Folders (implied by a file's path or given as entries) and files, in
  // the zip's order; each folder once, before what it holds.
  std::vector<Change> folders, files;
  std::set<std::string> seenFolders;
  auto addFolders = [&](const fs::path& rel) {
    fs::path at;
    for (const fs::path& part : rel) {
      at /= part;
      if (seenFolders.insert(at.generic_string()).second) folders.push_back({at, true});
    }
  };
  std::set<std::string> protectedNames;
  for (const std::string& name : limits.protectedNames) protectedNames.insert(lowerCase(name));
  auto isProtected = [&](const fs::path& rel) {
    fs::path at;
    for (const fs::path& part : rel) {
      at /= part;
      if (protectedNames.count(lowerCase(at.generic_string()))) return true;
    }
    return false;
  };
  // At the top of a city's folder: the city's own file, a file; no other
  // name the engine reads as a city's.
  auto cityLayoutRefusal = [&](const fs::path& rel, bool isFolder) -> std::string {
    if (!limits.cityFolder) return {};
    const std::string top = rel.begin()->string();
    if (!limits.cityFile.empty() && top == limits.cityFile) {
      if (isFolder || std::next(rel.begin()) != rel.end()) return "the city's file would be a folder";
      return {};
    }
    const std::string lower = lowerCase(top);
    if (endsWith(lower, ".dat")) return "an entry would be another city's file";
    if (endsWith(lower, ".zip")) return "an entry would mark a city's install as under way";
    return {};
  };

  std::uint64_t total = 0;
  std::vector<char> buffer(std::size_t(1) << 16);
  int step = unzGoToFirstFile(zip);
  for (std::uint64_t index = 0; step == UNZ_OK; ++index, step = unzGoToNextFile(zip)) {
    if (index >= limits.maxEntries) return fail("too many entries");
    unz_file_info64 info{};
    char name[kMaxNameBytes + 1] = {};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return fail("an entry's header cannot be read");
    }
    if (info.size_filename > kMaxNameBytes) return fail("an entry's name is too long");
    // The name as stored: a NUL inside it ends it early, so compare lengths.
    const std::string_view entryName(name, info.size_filename);
    if (std::strlen(name) != info.size_filename) return fail("an entry's name holds a NUL");
    const std::optional<fs::path> rel = QVUnzipSafeEntryPath(entryName);
    if (!rel) return fail("an entry's name is refused: " + std::string(entryName));
    if (isProtected(*rel)) return fail("an entry would replace a file that is not the city's: " + std::string(entryName));
    if (std::string why = cityLayoutRefusal(*rel, entryName.back() == '/'); !why.empty()) {
      return fail(why + ": " + std::string(entryName));
    }
    // Unix modes ride in the high half of the external attributes.
    if ((info.version >> 8) == 3) {
      const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
      const unsigned type = mode & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR) return fail("an entry is a link or a device: " + std::string(entryName));
    }
    const bool isFolder = entryName.back() == '/';
    if (isFolder) {
      if (!makeFolders(st.fresh, *rel)) return fail("a folder cannot be made: " + std::string(entryName));
      addFolders(*rel);
      continue;
    }
    if (!makeFolders(st.fresh, rel->parent_path())) return fail("a folder cannot be made: " + std::string(entryName));
    addFolders(rel->parent_path());
    if (seenFolders.count(rel->generic_string())) return fail("an entry is both a file and a folder: " + std::string(entryName));
    const fs::path staged = st.fresh / *rel;
    if (info.uncompressed_size > limits.maxTotalBytes - total) return fail("the zip expands beyond its bound");
    if (unzOpenCurrentFile(zip) != UNZ_OK) return fail("an entry cannot be opened: " + std::string(entryName));
    QVUnzipFileChange("expand an entry");
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      unzCloseCurrentFile(zip);
      return fail(errno == EEXIST ? "two entries of one name: " + std::string(entryName)
                                  : "an entry cannot be written: " + std::string(entryName));
    }
    files.push_back({*rel, false});
    std::uint64_t written = 0;
    bool ok = true;
    std::string why;
    for (;;) {
      const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n == 0) break;
      if (n < 0) {
        ok = false;
        why = "an entry's data is damaged: " + std::string(entryName);
        break;
      }
      written += static_cast<std::uint64_t>(n);
      if (written > info.uncompressed_size || written > limits.maxTotalBytes - total) {
        ok = false;
        why = "an entry expands beyond its stated size: " + std::string(entryName);
        break;
      }
      int error = 0;
      if (!platform::foundation::write_all(fd, buffer.data(), static_cast<std::size_t>(n), &error)) {
        ok = false;
        why = std::string("an entry cannot be written: ") + std::strerror(error);
      }
      if (!ok) break;
    }
    const int closed = unzCloseCurrentFile(zip);
    if (ok && closed != UNZ_OK) {
      ok = false;
      why = "an entry's checksum does not match: " + std::string(entryName);
    }
    if (ok && written != info.uncompressed_size) {
      ok = false;
      why = "an entry is shorter than stated: " + std::string(entryName);
    }
    if (ok && ::fsync(fd) != 0) {
      ok = false;
      why = "an entry cannot be written";
    }
    if (::close(fd) != 0 && ok) {
      ok = false;
      why = "an entry cannot be written";
    }
    if (!ok) return fail(why);
    total += written;
  }
  if (step != UNZ_END_OF_LIST_OF_FILE) return fail("the central directory is damaged");
  for (const Change& f : files) {
    if (seenFolders.count(f.rel.generic_string())) return fail("an entry is both a file and a folder: " + f.rel.generic_string());
  }

  // What is in the folder now must take the entries: a folder stays a
  // folder, a file is replaced only by a file, and nothing on the way is a
  // link or leads outside.
  std::vector<Change> changes;
  for (const Change& d : folders) {
    const fs::path final = folder / d.rel;
    if (!insideFolder(canonicalFolder, final)) return fail("an entry lands outside the folder");
    if (present(final)) {
      if (!isRealFolder(final)) return fail("an entry's folder is a file or a link here: " + d.rel.generic_string());
      continue;  // there already: not the install's to take back
    }
    changes.push_back(d);
  }
  for (const Change& f : files) {
    const fs::path final = folder / f.rel;
    // The city's file, one name in the folder itself, takes the place of
    // whatever lies there: a folder or a link is set aside whole (a rename
    // moves the entry, never what a link points to) and goes with the
    // staging.
    const bool cityFile = limits.cityFolder && !limits.cityFile.empty() && f.rel == fs::path(limits.cityFile);
    if (cityFile) {
      changes.push_back(f);
      continue;
    }
    if (!insideFolder(canonicalFolder, final)) return fail("an entry lands outside the folder");
    if (present(final) && !isRegularFile(final)) return fail("an entry would replace a folder or a link: " + f.rel.generic_string());
    changes.push_back(f);
  }

  // The journal, whole or not at all, then the renames.
  const fs::path part = st.root / "journal.part";
  QVUnzipFileChange("write the journal");
  if (!writeSmallFile(part, journalText(limits.tag, changes))) return fail("the install journal cannot be written");
  QVUnzipFileChange("write the journal");
  if (std::rename(part.c_str(), st.journal.c_str()) != 0) return fail("the install journal cannot be written");
  syncPath(st.root);
  std::string why;
  bool whole = true;
  if (!commit(folder, st, changes, &why, &whole)) return whole ? fail(why) : failKeepingStaging(why);
  syncPath(folder);
  QVUnzipFileChange("mark the install complete");
  if (!writeSmallFile(st.done, "complete\n")) {
    if (!takeBack(folder, st, changes)) return failKeepingStaging("the install cannot be marked complete");
    return fail("the install cannot be marked complete");
  }
  syncPath(st.root);
  for (const Change& f : files) out.written.push_back(f.rel.generic_string());
  if (!limits.keepUntilFinished) finishLocked(folder);
  return out;
}

// Expands under the folder's lock.
QVUnzipOutcome expandLocked(unzFile zip, const fs::path& folder, const QVUnzipLimits& limits) {
  const FolderLock lock(folder);
  if (!lock.held()) {
    QVUnzipOutcome out;
    out.code = -4;
    out.reason = isRealFolder(folder) ? "the offline folder cannot be locked" : "the offline folder does not exist";
    return out;
  }
  return expand(zip, folder, limits);
}

}  // namespace

void QVUnzipSetFileChangeHook(QVUnzipFileChangeHook hook) { g_fileChangeHook.store(hook); }

void QVUnzipFileChange(const char* what) {
  if (QVUnzipFileChangeHook hook = g_fileChangeHook.load()) hook(what);
}

namespace {

QVUnzipRecovery recoverLocked(const fs::path& folder) {
  QVUnzipRecovery out;
  const Staging st(folder);
  if (!present(st.root)) return out;
  if (!isRealFolder(st.root)) {
    // Not the install's: a file or a link of that name goes.
    QVUnzipFileChange("remove the staging");
    ::unlink(st.root.c_str());
    return out;
  }
  const auto journal = isRegularFile(st.journal) ? readJournal(st.journal) : std::nullopt;
  if (journal && isRegularFile(st.done)) {
    out.completed = journal->first;
    return out;
  }
  // The staging's own folders must be folders: never a link out of it.
  const bool sound = (!present(st.fresh) || isRealFolder(st.fresh)) && (!present(st.old) || isRealFolder(st.old));
  if (journal && sound) {
    if (!takeBack(folder, st, journal->second)) {
      // Kept for the next attempt: it holds the replaced files.
      out.stuck = true;
      return out;
    }
    out.rolledBack = true;
  }
  removeStaging(st);
  return out;
}

void finishLocked(const fs::path& folder) {
  const Staging st(folder);
  // The journal first: without it a staging is only removed, never taken
  // back, whatever else of it remains.
  if (present(st.journal)) {
    QVUnzipFileChange("drop the journal");
    ::unlink(st.journal.c_str());
  }
  removeStaging(st);
}

}  // namespace

QVUnzipRecovery QVUnzipRecover(const fs::path& folder) {
  const FolderLock lock(folder);
  // A folder that cannot be locked is not there (or is not a folder):
  // nothing to put in order.
  if (!lock.held()) return {};
  return recoverLocked(folder);
}

void QVUnzipFinish(const fs::path& folder) {
  const FolderLock lock(folder);
  if (lock.held()) finishLocked(folder);
}

std::optional<fs::path> QVUnzipSafeEntryPath(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return std::nullopt;
  if (name.front() == '/' || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = name;
  if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
  fs::path out;
  // The staging folder's name is the install's own.
  if (rest.substr(0, rest.find('/')) == kQVUnzipStagingName) return std::nullopt;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    // A ".tmp" name would collide with the staging names.
    if (endsWith(lowerCase(std::string(part)), ".tmp")) return std::nullopt;
    for (char c : part) {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    out /= std::string(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

QVUnzipOutcome QVUnzipIntoFolder(const std::string& zipPath, const fs::path& folder, const QVUnzipLimits& limits) {
  Unzip zip;
  zip.file = unzOpen64(zipPath.c_str());
  if (zip.file == nullptr) {
    QVUnzipOutcome out;
    out.code = -3;
    out.reason = "the zip does not open";
    return out;
  }
  return expandLocked(zip.file, folder, limits);
}

QVUnzipOutcome QVUnzipMemoryIntoFolder(std::string_view bytes, const fs::path& folder, const QVUnzipLimits& limits) {
  MemoryFile file{bytes.data(), bytes.size(), 0};
  zlib_filefunc64_def functions{};
  functions.zopen64_file = memOpen;
  functions.zread_file = memRead;
  functions.zwrite_file = memWrite;
  functions.ztell64_file = memTell;
  functions.zseek64_file = memSeek;
  functions.zclose_file = memClose;
  functions.zerror_file = memError;
  functions.opaque = &file;
  Unzip zip;
  zip.file = unzOpen2_64("memory", &functions);
  if (zip.file == nullptr) {
    QVUnzipOutcome out;
    out.code = -3;
    out.reason = "the zip does not open";
    return out;
  }
  return expandLocked(zip.file, folder, limits);
}
