#include "platform/security/keychain.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/foundation/fd_io.hpp"
#include "platform/security/crypto.hpp"

namespace platform::security::keychain {

namespace {

std::mutex g_folder_mutex;
std::optional<std::filesystem::path> g_folder;
// Folders whose stale temporaries this process has removed (under
// g_folder_mutex).
std::set<std::filesystem::path> g_swept;

std::filesystem::path default_folder() {
  std::filesystem::path home;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    home = xdg;
  } else if (const char* h = std::getenv("HOME"); h && *h == '/') {
    home = std::filesystem::path(h) / ".local" / "share";
  } else {
    return {};
  }
  return home / "vexa" / "keychain";
}

// A temporary of an item write: "." + key + ".tmp" + writer's tag. Item
// names never start with '.'.
bool is_temporary_name(const std::string& name) {
  return name.size() > 5 && name.front() == '.' && name.find(".tmp", 1) != std::string::npos;
}

// Removes temporaries that no writer holds any more. A writer keeps an
// exclusive lock on its temporary from creating it until it is renamed or
// removed; the system drops the lock when the writer dies, so a temporary
// whose lock can be taken was left by a killed write.
void sweep_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (const std::filesystem::directory_entry& e : it) {
    const std::string name = e.path().filename().string();
    if (!is_temporary_name(name)) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(e.path().c_str());
    }
    ::close(fd);
  }
}

// Once per folder and process, before this process writes there: stale
// temporaries are removed.
void sweep_once(const std::filesystem::path& dir) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  if (!g_swept.insert(dir).second) return;
  sweep_temporaries(dir);
}

// The folder is a real folder of this user (not a link).
bool is_own_folder(const std::filesystem::path& dir) {
  struct stat st {};
  return !dir.empty() && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes the folder (parents with the default mode, the folder itself 0700)
// and checks that it is a folder of ours.
bool ready_folder(const std::filesystem::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
  sweep_once(dir);
  return true;
}

}  // namespace

bool is_valid_key(std::string_view key) {
  if (key.empty() || key.size() > 200 || key.front() == '.') return false;
  for (char c : key) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::filesystem::path folder() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  return g_folder ? *g_folder : default_folder();
}

void set_folder(std::optional<std::filesystem::path> dir) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_folder = std::move(dir);
  // The folder in use is opened afresh: its next use removes stale
  // temporaries again.
  g_swept.clear();
}

bool set(std::string_view key, std::string_view bytes) {
  if (!is_valid_key(key) || bytes.size() > kMaxItemBytes) return false;
  const std::filesystem::path dir = folder();
  if (!ready_folder(dir)) return false;
  const std::filesystem::path target = dir / std::string(key);
  // A unique temporary name per write, so two writers never share one.
  static std::atomic<unsigned> counter{0};
  const auto suffix = random_bytes(4).value_or(std::string(4, '\0'));
  std::string tmp_name = "." + std::string(key) + ".tmp" + std::to_string(::getpid()) + "_" +
                         std::to_string(counter.fetch_add(1)) + "_" + md5_hex(suffix).substr(0, 8);
  // Locked before its name shows, so another process's sweep never takes it
  // while it is written; the lock goes with the writer, so a temporary
  // whose lock can be taken was left by a killed write.
  platform::foundation::locked_new_file tmp;
  if (!tmp.create(dir, tmp_name, 0600)) return false;
  const bool ok = platform::foundation::write_all(tmp.fd(), bytes.data(), bytes.size()) && ::fsync(tmp.fd()) == 0 &&
                  tmp.rename_to(target);
  tmp.close();
  return ok;
}

std::optional<std::string> get(std::string_view key) {
  if (!is_valid_key(key)) return std::nullopt;
  const std::filesystem::path dir = folder();
  if (is_own_folder(dir)) sweep_once(dir);
  const std::filesystem::path path = dir / std::string(key);
  // Without waiting: a FIFO under an item's name is refused below, never
  // waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxItemBytes) {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (ok) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

bool remove(std::string_view key) {
  if (!is_valid_key(key)) return false;
  const std::filesystem::path dir = folder();
  if (is_own_folder(dir)) sweep_once(dir);
  const std::filesystem::path path = dir / std::string(key);
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform::security::keychain
