#pragma once
// Whole writes to a file descriptor, and new files that are locked before
// any other process can see them.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::foundation {

// Writes all `size` bytes of `data` to `fd`, again after an interrupted or
// short write. False when a write fails, with errno's value (EIO for a write
// that wrote nothing) in `*error` when it is given.
inline bool write_all(int fd, const void* data, std::size_t size, int* error = nullptr) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error != nullptr) *error = n < 0 ? errno : EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A new file in a folder, held under an exclusive lock (flock) from before
// its name can be seen until the object goes: a sweep of another process
// that removes the temporaries no writer holds (those of killed writes) can
// never take it. The file is made unnamed (O_TMPFILE) and locked, then given
// its temporary name; where the file system has no unnamed files, it is
// made under the name, locked, and made again under another name when a
// sweep took it between the two. A temporary name left is removed when the
// object goes.
class locked_new_file {
 public:
  locked_new_file() = default;
  ~locked_new_file() { close(); }
  locked_new_file(const locked_new_file&) = delete;
  locked_new_file& operator=(const locked_new_file&) = delete;

  // Makes the file `dir / name` with `mode`; the name gets "_<n>" appended on
  // another try. False (errno set) when it cannot be made and locked.
  bool create(const std::filesystem::path& dir, const std::string& name, mode_t mode) {
    close();
    int fd = -1;
#ifdef O_TMPFILE
    do {
      fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      const std::filesystem::path path = dir / name;
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (lock(fd) && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_fd = fd;
        m_path = path;
        return true;
      }
      // No /proc, or the name is taken: made under the name instead.
      ::close(fd);
    }
#endif
    for (int attempt = 0; attempt < 16; ++attempt) {
      const std::filesystem::path path = dir / (attempt == 0 ? name : name + "_" + std::to_string(attempt));
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      // Ours only when the lock is taken and the name still is this file: a
      // sweep that came first holds the lock, or has removed the name.
      struct stat mine {}, named {};
      if (lock(fd) && ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
          mine.st_ino == named.st_ino) {
        m_fd = fd;
        m_path = path;
        return true;
      }
      ::close(fd);
    }
    errno = EAGAIN;
    return false;
  }

  int fd() const { return m_fd; }
  const std::filesystem::path& path() const { return m_path; }

  // Gives the file one more name, `target`, which must not exist (errno
  // EEXIST when it does).
  bool link_to(const std::filesystem::path& target) {
    return m_fd >= 0 && !m_path.empty() && ::link(m_path.c_str(), target.c_str()) == 0;
  }
  // Puts the file in place of `target` in one rename; its temporary name is
  // gone then.
  bool rename_to(const std::filesystem::path& target) {
    if (m_fd < 0 || m_path.empty() || ::rename(m_path.c_str(), target.c_str()) != 0) return false;
    m_path.clear();
    return true;
  }
  // Removes the temporary name (if any), then lets the lock go.
  void close() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
    m_path.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  static bool lock(int fd) {
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r == 0;
  }

  int m_fd = -1;
  std::filesystem::path m_path;
};

}  // namespace platform::foundation
