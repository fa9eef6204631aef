#pragma once
// A file opened for update, read and written at explicit offsets. The stores
// use positional I/O so that no shared file position exists between their
// readers and writers; every write reaches the kernel before the call returns
// (the stores' "flush"), so a killed process loses nothing it wrote. Beside
// it, the lock that makes one open store the only owner of its files.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vmap_store {

class DiskFile {
 public:
  DiskFile() = default;
  ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  DiskFile(DiskFile&& other) noexcept;
  DiskFile& operator=(DiskFile&& other) noexcept;

  // Files of an open store are its own: with `what` set (a name for the log,
  // e.g. "grid store"), every later OpenExisting and Create takes an
  // exclusive lock on the file itself, without waiting, and refuses anything
  // that is not a regular file (a link in its place is not followed). A file another open store holds, in this
  // process or another, is not opened (Busy() tells it apart from other
  // failures) and nothing of it is read or changed; the refusal is logged.
  // Since the lock is on the store's own file, no other file going away (a
  // cleaner of old files, a user) can let a second owner in.
  void SetOwnedBy(const char* what) { m_owner = what; }
  // Opens an existing file for reading and writing; false when it is missing.
  bool OpenExisting(const std::string& path);
  // Creates the file, or truncates it to zero bytes. A file this object
  // already holds is emptied in place, keeping its lock.
  bool Create(const std::string& path);
  // The last OpenExisting or Create was refused because another open store
  // holds the file.
  bool Busy() const { return m_busy; }
  // Opens read-only.
  bool OpenReadOnly(const std::string& path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // Reads exactly `length` bytes at `offset`; false on a short read or error.
  bool ReadAt(uint64_t offset, void* out, size_t length) const;
  // Reads `first_length` bytes at `offset` into `first` and the
  // `second_length` bytes after them into `second`, in one call; false on a
  // short read or error.
  bool ReadTwoAt(uint64_t offset, void* first, size_t first_length, void* second, size_t second_length) const;
  // Reads up to `length` bytes; the number read (0 on error).
  size_t ReadSomeAt(uint64_t offset, void* out, size_t length) const;
  // Writes all `length` bytes at `offset`; false on error.
  bool WriteAt(uint64_t offset, const void* data, size_t length);
  // Cuts or extends the file to `size` bytes; false on error.
  bool Truncate(uint64_t size);
  // Starts reading a range without waiting for it, so that a read soon after
  // waits together with another. A hint only: it changes no result.
  void Prefetch(uint64_t offset, size_t length) const;
  // Current size in bytes, -1 on error.
  int64_t Size() const;

 private:
  // Opens `path` with `flags` and, for a store's file, checks and locks it.
  bool OpenOwned(const std::string& path, int flags);

  int m_fd = -1;
  const char* m_owner = nullptr;
  bool m_busy = false;
};

// Called just before every change the stores make to their files: each write,
// truncation, creation, rename and removal. None by default. Crash tests set
// it in a child process to stop the writer before a chosen change.
using ChangeHook = void (*)();
void SetChangeHook(ChangeHook hook);
// Calls the hook; the stores call it themselves before a rename or removal.
void BeforeChange();

// One owner per store: a store takes an exclusive lock on a lock file beside
// its files when it opens and keeps it until it closes. A second open of the
// same store, in this process or another, is refused: two owners would each
// keep tables in memory that the other's writes make wrong, losing
// acknowledged writes and serving one key's bytes under another. The store's
// own files are locked as well (DiskFile::SetOwnedBy), so the lock file is
// only the first check: a store whose lock file was removed is still the
// only one that can open its files.
//
// The lock file is empty and never written; the stores' own files keep
// their formats. The lock is the system's (flock) and goes with the process,
// so a killed owner leaves nothing to clean up. It is opened without
// waiting: a FIFO, a folder or a link in its place is refused, never waited
// on or followed.
//
// A lock belongs to the open file, which a child made by fork() would share:
// in such a child every store descriptor (lock files and store files) is
// pointed at /dev/null as fork() returns, so a child that lives on holds no
// store's lock and its parent, or another program after it, opens the
// store again. A store is used only by the process that opened it (see
// OwnerProcess).

enum class StoreLockResult {
  kLocked,    // this object owns the store now
  kBusy,      // another open store, here or in another process, owns it
  kError,     // the lock file can be neither opened nor created, or is not a
              // regular file: the store is not opened
  kNoFolder,  // the folder does not exist (yet): nothing to own there
};

class StoreLock {
 public:
  StoreLock() = default;
  ~StoreLock() { Release(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  // Takes the lock of `path` without waiting. Logs every refusal through the
  // engine's log hook, naming `what` and the path (a missing folder is not
  // logged).
  StoreLockResult Acquire(const std::string& path, const char* what);
  void Release();
  bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// The process that opened a store. A child made by fork() inherits the
// store's tables in memory but neither its files nor its locks (see
// above): every call from such a child is refused (and logged once per
// store), so the two never write the same files.
class OwnerProcess {
 public:
  OwnerProcess();
  // True in the process that made this object; otherwise logs (once) that
  // `what` was used from another process and returns false.
  bool Here(const char* what) const;

 private:
  int m_pid;
  mutable std::atomic<bool> m_told{false};
};

}  // namespace vmap_store
