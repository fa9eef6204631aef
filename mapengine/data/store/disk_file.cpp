#include "mapengine/data/store/disk_file.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmap_store {

namespace {
std::atomic<ChangeHook> g_change_hook{nullptr};
}  // namespace

void SetChangeHook(ChangeHook hook) { g_change_hook.store(hook, std::memory_order_relaxed); }

void BeforeChange() {
  if (ChangeHook hook = g_change_hook.load(std::memory_order_relaxed)) hook();
}

DiskFile::~DiskFile() { Close(); }

DiskFile::DiskFile(DiskFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

bool DiskFile::OpenExisting(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  return m_fd >= 0;
}

bool DiskFile::Create(const std::string& path) {
  Close();
  BeforeChange();
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

bool DiskFile::OpenReadOnly(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return m_fd >= 0;
}

void DiskFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

size_t DiskFile::ReadSomeAt(uint64_t offset, void* out, size_t length) const {
  if (m_fd < 0) return 0;
  size_t done = 0;
  auto* p = static_cast<char*>(out);
  while (done < length) {
    ssize_t n = ::pread(m_fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool DiskFile::ReadAt(uint64_t offset, void* out, size_t length) const {
  return ReadSomeAt(offset, out, length) == length;
}

bool DiskFile::WriteAt(uint64_t offset, const void* data, size_t length) {
  if (m_fd < 0) return false;
  BeforeChange();
  size_t done = 0;
  const auto* p = static_cast<const char*>(data);
  while (done < length) {
    ssize_t n = ::pwrite(m_fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool DiskFile::Truncate(uint64_t size) {
  if (m_fd < 0) return false;
  BeforeChange();
  return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

int64_t DiskFile::Size() const {
  if (m_fd < 0) return -1;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace vmap_store
