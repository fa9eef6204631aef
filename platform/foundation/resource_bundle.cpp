#include "platform/foundation/resource_bundle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::foundation {

namespace {

bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A path inside a bundle: relative, no empty, "." or ".." part.
bool PlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::size_t FileSize(const embedded_file& file) {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(file.end) -
                                  reinterpret_cast<std::uintptr_t>(file.data));
}

// 64-bit FNV-1a over the bundle's name, paths and bytes: the folder name of
// its written-out copy.
std::string ContentsName(const embedded_bundle& bundle) {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  auto add_text = [&add](const char* text) {
    add(reinterpret_cast<const unsigned char*>(text), std::strlen(text) + 1);
  };
  add_text(bundle.name);
  for (std::size_t i = 0; i < bundle.count; ++i) {
    add_text(bundle.files[i].path);
    const std::uint64_t size = FileSize(bundle.files[i]);
    add(reinterpret_cast<const unsigned char*>(&size), sizeof size);
    add(bundle.files[i].data, FileSize(bundle.files[i]));
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The folder exists (made with mode 0700 when missing), is a real folder and
// belongs to this user: nobody else can put files where the bundles go.
bool OwnFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Writes the bundle's files into a fresh folder beside `final` and renames
// it into place, so a copy that is there is whole (another program writing
// the same copy at the same time loses the rename and keeps the winner's).
bool WriteOut(const embedded_bundle& bundle, const fs::path& final) {
  std::string partial = (final.parent_path() / ".partial-XXXXXX").string();
  if (::mkdtemp(partial.data()) == nullptr) return false;
  const fs::path root(partial);
  bool ok = true;
  for (std::size_t i = 0; ok && i < bundle.count; ++i) {
    const embedded_file& file = bundle.files[i];
    if (!PlainRelativePath(file.path)) {
      ok = false;
      break;
    }
    const fs::path path = root / bundle.name / file.path;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data), static_cast<std::streamsize>(FileSize(file)));
    out.close();
    ok = !ec && out.good();
  }
  std::error_code ec;
  if (ok && ::rename(root.c_str(), final.c_str()) == 0) return true;
  fs::remove_all(root, ec);
  return fs::is_directory(final / bundle.name, ec);
}

// Whether `path` is a real folder, not a link to one.
bool RealFolder(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the copy at `final` still holds every file of the bundle as the
// library carries it: real folders down to each file (no link on the way,
// so nothing is read from outside the copy) and a regular file of the same
// bytes. Files added beside them do not count.
bool CopyMatches(const embedded_bundle& bundle, const fs::path& final) {
  const fs::path folder = final / bundle.name;
  if (!RealFolder(final) || !RealFolder(folder)) return false;
  for (std::size_t i = 0; i < bundle.count; ++i) {
    const embedded_file& file = bundle.files[i];
    if (!PlainRelativePath(file.path)) return false;
    const fs::path path = folder / file.path;
    for (fs::path up = path.parent_path(); up != folder; up = up.parent_path())
      if (!RealFolder(up)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != FileSize(file))
      return false;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(FileSize(file), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    if (!bytes.empty() && std::memcmp(bytes.data(), file.data, bytes.size()) != 0) return false;
  }
  return true;
}

// Whether anything (a folder, a file, a link, dangling or not) is at `path`.
bool AnythingAt(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Moves a damaged copy out of the way (into a fresh folder beside it, then
// removed without following links), so it can be written anew.
void SetAside(const fs::path& final) {
  std::string aside = (final.parent_path() / ".damaged-XXXXXX").string();
  if (::mkdtemp(aside.data()) == nullptr) return;
  std::error_code ec;
  ::rename(final.c_str(), (fs::path(aside) / "copy").c_str());
  fs::remove_all(aside, ec);
}

// The written-out copies of this process, by bundle.
struct WrittenOut {
  std::mutex mutex;
  std::map<const embedded_bundle*, fs::path> folders;
};

WrittenOut& Written() {
  static WrittenOut written;
  return written;
}

std::optional<fs::path> EmbeddedCopy(const embedded_bundle& bundle) {
  WrittenOut& written = Written();
  const std::lock_guard<std::mutex> lock(written.mutex);
  std::error_code ec;
  if (auto it = written.folders.find(&bundle); it != written.folders.end() && fs::is_directory(it->second, ec))
    return it->second;
  const fs::path cache = resource_cache_folder();
  if (cache.empty() || !OwnFolder(cache)) return std::nullopt;
  const fs::path final = cache / ContentsName(bundle);
  // A copy written before may have been damaged since (a file deleted or
  // changed): it is checked once per process against the carried one and
  // written again when they differ.
  // Whatever stands in the copy's place and is not the copy (a file, a
  // link, a folder with files missing) is set aside first, never followed.
  if (AnythingAt(final) && !CopyMatches(bundle, final)) SetAside(final);
  if (!AnythingAt(final) && !WriteOut(bundle, final)) return std::nullopt;
  if (!CopyMatches(bundle, final)) return std::nullopt;
  return written.folders[&bundle] = final / bundle.name;
}

}  // namespace

fs::path resource_cache_folder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "vexa" / "bundles";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache" / "vexa" / "bundles";
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return {};
  return temp / ("vexa-bundles-" + std::to_string(::getuid()));
}

std::vector<fs::path> resource_search_folders() {
  std::vector<fs::path> folders;
  if (const char* setting = std::getenv("VEXA_RESOURCE_DIR")) {
    std::string_view rest(setting);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      if (!part.empty()) folders.emplace_back(std::string(part));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !program.empty()) {
    folders.push_back(program.parent_path());
    folders.push_back((program.parent_path().parent_path() / "share" / "vexa").lexically_normal());
  }
  return folders;
}

std::optional<fs::path> find_resource_bundle(std::string_view name) {
  if (!PlainName(name)) return std::nullopt;
  for (const fs::path& folder : resource_search_folders()) {
    std::error_code ec;
    const fs::path bundle = folder / std::string(name);
    if (fs::is_directory(bundle, ec)) return bundle;
  }
  return std::nullopt;
}

std::optional<fs::path> find_resource_bundle(std::string_view name, const embedded_bundle* embedded) {
  if (std::optional<fs::path> found = find_resource_bundle(name)) return found;
  if (embedded == nullptr || name != embedded->name) return std::nullopt;
  return EmbeddedCopy(*embedded);
}

std::string missing_resource_bundle_text(std::string_view name) {
  std::string text = std::string(name) + " was not found in ";
  const std::vector<fs::path> folders = resource_search_folders();
  for (std::size_t i = 0; i < folders.size(); ++i) text += (i ? ", " : "") + folders[i].string();
  if (folders.empty()) text += "(no folder)";
  text += " (set VEXA_RESOURCE_DIR to the folder that holds it)";
  return text;
}

}  // namespace platform::foundation
