#include "mapengine/data/store/disk_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "mapengine/base/base_log.hpp"

namespace vmap_store {

namespace {
std::atomic<ChangeHook> g_change_hook{nullptr};

// The descriptors of the stores' lock files and own files, open in this
// process. A lock belongs to the open file, which a child made by fork()
// shares: while the child lived on, the stores' files would stay locked by
// a process that may not use them (its every call is refused), so the
// parent could not open its own stores again after closing them, nor could
// any other program after the parent ended. In the child every one of them
// is pointed at /dev/null at once, under the same number, so the child
// holds none of the locks and its own close of the store closes only that.
// Opening and registering a descriptor (and closing and unregistering it)
// happen under the registry's mutex, which fork() waits for, so no child
// gets a store descriptor the registry does not know.
pthread_mutex_t g_held_mutex = PTHREAD_MUTEX_INITIALIZER;
std::set<int>* g_held = nullptr;  // under g_held_mutex; never freed

void HeldPrepare() { pthread_mutex_lock(&g_held_mutex); }
void HeldParent() { pthread_mutex_unlock(&g_held_mutex); }
void HeldChild() {
  if (g_held != nullptr && !g_held->empty()) {
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
      for (int fd : *g_held) ::dup3(null_fd, fd, O_CLOEXEC);
      ::close(null_fd);
    }
  }
  pthread_mutex_unlock(&g_held_mutex);
}

// Holds the registry's mutex; the fork handlers are installed at the first
// use.
class HeldGuard {
 public:
  HeldGuard() {
    static const bool installed = [] {
      pthread_atfork(HeldPrepare, HeldParent, HeldChild);
      return true;
    }();
    (void)installed;
    pthread_mutex_lock(&g_held_mutex);
    if (g_held == nullptr) g_held = new std::set<int>;
  }
  ~HeldGuard() { pthread_mutex_unlock(&g_held_mutex); }
  HeldGuard(const HeldGuard&) = delete;
  HeldGuard& operator=(const HeldGuard&) = delete;

  void Hold(int fd) { g_held->insert(fd); }
  // Closes the descriptor, forgetting it when it was a store's.
  void Close(int fd) {
    g_held->erase(fd);
    ::close(fd);
  }
};

// Opens `path` without waiting, checks that it is a regular file and locks
// it exclusively without waiting, all under the registry's mutex; the
// descriptor is registered once locked. Logging is left to the callers,
// outside the mutex.
enum class OpenStage { kLocked, kOpenFailed, kNotRegular, kLockFailed };
struct LockedOpen {
  int fd = -1;
  OpenStage stage = OpenStage::kOpenFailed;
  int error = 0;
};

LockedOpen OpenAndLock(const std::string& path, int flags) {
  HeldGuard held;
  LockedOpen out;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.stage = OpenStage::kNotRegular;
    return out;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    out.error = errno;
    ::close(fd);
    out.stage = OpenStage::kLockFailed;
    return out;
  }
  held.Hold(fd);
  out.fd = fd;
  out.stage = OpenStage::kLocked;
  return out;
}

}  // namespace

void SetChangeHook(ChangeHook hook) { g_change_hook.store(hook, std::memory_order_relaxed); }

void BeforeChange() {
  if (ChangeHook hook = g_change_hook.load(std::memory_order_relaxed)) hook();
}

DiskFile::~DiskFile() { Close(); }

DiskFile::DiskFile(DiskFile&& other) noexcept : m_fd(other.m_fd), m_owner(other.m_owner), m_busy(other.m_busy) {
  other.m_fd = -1;
}

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    m_owner = other.m_owner;
    m_busy = other.m_busy;
    other.m_fd = -1;
  }
  return *this;
}

bool DiskFile::OpenOwned(const std::string& path, int flags) {
  m_busy = false;
  // O_NOFOLLOW: a link in a store file's place is refused like any other
  // file that is not a regular one, so a store never reads, empties or
  // writes a file outside its folder.
  const LockedOpen o = OpenAndLock(path, flags);
  switch (o.stage) {
    case OpenStage::kLocked: m_fd = o.fd; return true;
    case OpenStage::kOpenFailed:
      if (o.error == ELOOP) callback("vmap: %s file %s is a link, not a regular file; not opened\n", m_owner, path.c_str());
      return false;
    case OpenStage::kNotRegular:
      callback("vmap: %s file %s is not a regular file; not opened\n", m_owner, path.c_str());
      return false;
    case OpenStage::kLockFailed:
      m_busy = o.error == EWOULDBLOCK;
      callback(m_busy ? "vmap: %s file %s is held by another open store (in this process or another); not opened\n"
                      : "vmap: %s file %s cannot be locked; not opened\n",
               m_owner, path.c_str());
      return false;
  }
  return false;
}

bool DiskFile::OpenExisting(const std::string& path) {
  Close();
  if (m_owner != nullptr) return OpenOwned(path, O_RDWR);
  m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  return m_fd >= 0;
}

bool DiskFile::Create(const std::string& path) {
  if (m_owner == nullptr) {
    Close();
    BeforeChange();
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return m_fd >= 0;
  }
  // A store's file is emptied only once it is locked: a file another store
  // holds keeps every byte. One this object holds already is emptied in
  // place, so the lock is never let go in between.
  struct stat mine {}, named {};
  if (m_fd >= 0 && ::fstat(m_fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino) {
    m_busy = false;
    BeforeChange();
    return ::ftruncate(m_fd, 0) == 0;
  }
  Close();
  BeforeChange();
  if (!OpenOwned(path, O_RDWR | O_CREAT)) return false;
  if (::ftruncate(m_fd, 0) != 0) {
    Close();
    return false;
  }
  return true;
}

bool DiskFile::OpenReadOnly(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return m_fd >= 0;
}

void DiskFile::Close() {
  if (m_fd >= 0) {
    HeldGuard held;
    held.Close(m_fd);
  }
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

bool DiskFile::ReadTwoAt(uint64_t offset, void* first, size_t first_length, void* second,
                         size_t second_length) const {
  if (m_fd < 0) return false;
  iovec parts[2] = {{first, first_length}, {second, second_length}};
  ssize_t n;
  do {
    n = ::preadv(m_fd, parts, 2, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  const size_t got = static_cast<size_t>(n);
  if (got == first_length + second_length) return true;
  // A short read: finish with plain reads.
  if (got < first_length) {
    return ReadAt(offset + got, static_cast<char*>(first) + got, first_length - got) &&
           ReadAt(offset + first_length, second, second_length);
  }
  const size_t in_second = got - first_length;
  return ReadAt(offset + got, static_cast<char*>(second) + in_second, second_length - in_second);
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

void DiskFile::Prefetch(uint64_t offset, size_t length) const {
  if (m_fd >= 0) ::posix_fadvise(m_fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

int64_t DiskFile::Size() const {
  if (m_fd < 0) return -1;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}


StoreLockResult StoreLock::Acquire(const std::string& path, const char* what) {
  if (m_fd >= 0) return StoreLockResult::kLocked;
  // Read-only is enough for flock. O_NOFOLLOW keeps a planted link from
  // making us create or lock a file elsewhere, O_NONBLOCK keeps a FIFO from
  // holding the open up for ever; anything but a regular file is refused.
  const LockedOpen o = OpenAndLock(path, O_RDONLY | O_CREAT);
  switch (o.stage) {
    case OpenStage::kLocked: m_fd = o.fd; return StoreLockResult::kLocked;
    case OpenStage::kOpenFailed:
      if (o.error == ENOENT) {
        // Only a missing folder is quiet: the store takes its lock once the
        // folder is there.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder.empty() ? "." : folder, ec))) {
          return StoreLockResult::kNoFolder;
        }
      }
      callback("vmap: %s lock file %s cannot be opened (%s); this open is refused\n", what, path.c_str(),
               std::strerror(o.error));
      return StoreLockResult::kError;
    case OpenStage::kNotRegular:
      callback("vmap: %s lock file %s is not a regular file; this open is refused\n", what, path.c_str());
      return StoreLockResult::kError;
    case OpenStage::kLockFailed:
      if (o.error == EWOULDBLOCK) {
        callback("vmap: %s %s is open elsewhere (in this process or another); this open is refused\n", what,
                 path.c_str());
        return StoreLockResult::kBusy;
      }
      callback("vmap: %s lock file %s cannot be locked (%s); this open is refused\n", what, path.c_str(),
               std::strerror(o.error));
      return StoreLockResult::kError;
  }
  return StoreLockResult::kError;
}

void StoreLock::Release() {
  if (m_fd >= 0) {
    HeldGuard held;
    held.Close(m_fd);
  }
  m_fd = -1;
}

OwnerProcess::OwnerProcess() : m_pid(static_cast<int>(::getpid())) {}

bool OwnerProcess::Here(const char* what) const {
  if (static_cast<int>(::getpid()) == m_pid) return true;
  if (!m_told.exchange(true)) {
    callback("vmap: %s opened by process %d is used from process %d (after fork); every call is refused\n", what,
             m_pid, static_cast<int>(::getpid()));
  }
  return false;
}

}  // namespace vmap_store
