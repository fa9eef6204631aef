#pragma once
// Whole writes to a file descriptor.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

}  // namespace platform::foundation
