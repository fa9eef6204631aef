#include "mapkit/services/offline/qv_offline_unzip.hpp"
#include "platform/foundation/fd_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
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

bool isLinkOrMissingDir(const fs::path& p, bool* exists) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    *exists = false;
    return false;
  }
  *exists = true;
  return S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode);
}

// Makes the folders of `rel` (its parent when `rel` is a file) under
// `folder`, one component at a time, never through a link.
bool makeFolders(const fs::path& folder, const fs::path& rel) {
  fs::path at = folder;
  for (const fs::path& part : rel) {
    at /= part;
    bool exists = false;
    if (isLinkOrMissingDir(at, &exists)) return false;  // a link or a file where a folder must be
    if (!exists && ::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (!exists && isLinkOrMissingDir(at, &exists)) return false;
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

QVUnzipOutcome expand(unzFile zip, const fs::path& folder, const QVUnzipLimits& limits) {
  QVUnzipOutcome out;
  std::vector<std::pair<fs::path, fs::path>> staged;  // .tmp, final
  auto fail = [&](std::string reason) {
    for (const auto& [tmp, final] : staged) ::unlink(tmp.c_str());
    out.code = -4;
    out.reason = std::move(reason);
    out.written.clear();
    return out;
  };
  std::error_code ec;
  const fs::path canonicalFolder = fs::canonical(folder, ec);
  if (ec) return fail("the offline folder does not exist");

  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return fail("the central directory cannot be read");
  if (global.number_entry > limits.maxEntries) return fail("too many entries");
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
    // Unix modes ride in the high half of the external attributes.
    if ((info.version >> 8) == 3) {
      const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
      const unsigned type = mode & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR) return fail("an entry is a link or a device: " + std::string(entryName));
    }
    const bool isFolder = entryName.back() == '/';
    if (isFolder) {
      if (!makeFolders(folder, *rel)) return fail("a folder cannot be made: " + std::string(entryName));
      continue;
    }
    if (!makeFolders(folder, rel->parent_path())) return fail("a folder cannot be made: " + std::string(entryName));
    const fs::path final = folder / *rel;
    const fs::path tmp = fs::path(final.string() + ".tmp");
    if (!insideFolder(canonicalFolder, final)) return fail("an entry lands outside the folder");
    for (const auto& done : staged) {
      if (done.second == final) return fail("two entries of one name: " + std::string(entryName));
    }
    if (info.uncompressed_size > limits.maxTotalBytes - total) return fail("the zip expands beyond its bound");
    if (unzOpenCurrentFile(zip) != UNZ_OK) return fail("an entry cannot be opened: " + std::string(entryName));
    ::unlink(tmp.c_str());  // a stale one from an earlier failure
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      unzCloseCurrentFile(zip);
      return fail("an entry cannot be written: " + std::string(entryName));
    }
    staged.emplace_back(tmp, final);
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
    if (::close(fd) != 0 && ok) {
      ok = false;
      why = "an entry cannot be written";
    }
    if (!ok) return fail(why);
    total += written;
  }
  if (step != UNZ_END_OF_LIST_OF_FILE) return fail("the central directory is damaged");
  // Every entry is expanded: put them in place.
  for (const auto& [tmp, final] : staged) {
    if (std::rename(tmp.c_str(), final.c_str()) != 0) return fail("an entry cannot be put in place");
    std::error_code rc;
    out.written.push_back(fs::relative(final, folder, rc).string());
  }
  staged.clear();
  return out;
}

}  // namespace

std::optional<fs::path> QVUnzipSafeEntryPath(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return std::nullopt;
  if (name.front() == '/' || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = name;
  if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
  fs::path out;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    // A ".tmp" name would collide with the staging names.
    if (part.size() >= 4 && part.substr(part.size() - 4) == ".tmp") return std::nullopt;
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
  return expand(zip.file, folder, limits);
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
  return expand(zip.file, folder, limits);
}
