/*
 * Wraps the C stream calls with null checks and adds path operations on top of POSIX. With a null
 * stream the wrappers return 0 without calling the library. Folder removal works through open
 * descriptors: the top folder is opened once, EmptyFolder clears it depth first, and the emptied
 * folder is then removed by its path.
 */
#include "mapengine/base/base_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Removes everything inside the folder open as `dir_fd` (which it closes).
// Entries are looked at with fstatat(AT_SYMLINK_NOFOLLOW) and opened with
// O_NOFOLLOW, so a link is unlinked as a link and a folder replaced by a link
// between the look and the open is refused by the open.
bool EmptyFolder(int dir_fd, dev_t device, int depth) {
  // On success the stream owns dir_fd and closedir closes it; on failure the descriptor is still
  // ours to close. Until then it also serves the calls relative to this folder.
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A failure is remembered but the loop goes on, so as much as possible is removed.
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // A folder on another device, such as a mount point, is left alone with its contents. The
      // depth limit bounds the recursion, where each level holds a descriptor open.
      if (st.st_dev != device || depth > 256) {
        ok = false;
        continue;
      }
      const int child = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !EmptyFolder(child, device, depth + 1)) ok = false;
      // Tried even after a failure inside; it removes only an empty folder, so remaining entries
      // are not lost.
      if (::unlinkat(dir_fd, name, AT_REMOVEDIR) != 0) ok = false;
    } else if (::unlinkat(dir_fd, name, 0) != 0) {
      ok = false;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

extern "C" {

FILE* Vexabase_OpenFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return std::fopen(path, mode);
}

int Vexabase_CloseFile(FILE* file) { return file == nullptr ? 0 : std::fclose(file); }

size_t Vexabase_ReadFile(void* buffer, size_t itemSize, size_t itemCount, FILE* file) {
  if (buffer == nullptr || file == nullptr) return 0;
  return std::fread(buffer, itemSize, itemCount, file);
}

size_t Vexabase_WriteFile(const void* buffer, size_t itemSize, size_t itemCount, FILE* file) {
  if (buffer == nullptr || file == nullptr) return 0;
  return std::fwrite(buffer, itemSize, itemCount, file);
}

int Vexabase_FlushFile(FILE* file) { return file == nullptr ? 0 : std::fflush(file); }

int Vexabase_Seek(FILE* file, int64_t offset, int origin) {
  return file == nullptr ? 0 : ::fseeko(file, static_cast<off_t>(offset), origin);
}

int64_t Vexabase_Tell(FILE* file) { return file == nullptr ? 0 : static_cast<int64_t>(::ftello(file)); }

int Vexabase_FileError(FILE* file) { return file == nullptr ? 0 : std::ferror(file); }

int Vexabase_IsFileOpen(FILE* file) { return file != nullptr ? 1 : 0; }

int Vexabase_IsFileExist(const char* path) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts as existing.
  return path != nullptr && ::lstat(path, &st) == 0 ? 1 : 0;
}

int Vexabase_RemoveFile(const char* path) {
  // A missing path counts as success, the same 0 that a completed removal returns.
  if (Vexabase_IsFileExist(path) == 0) return 0;
  return std::remove(path);
}

int Vexabase_RenameFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return -1;
  return std::rename(from, to);
}

// Creates the folder when nothing exists at the path. Anything already there, even a plain file,
// gives 0. Parent folders are not created, and the process umask narrows the mode.
int Vexabase_CloseDir(const char* path) {
  if (path == nullptr) return -1;
  if (Vexabase_IsFileExist(path) != 0) return 0;
  return ::mkdir(path, 0777);
}

int Vexabase_RemoveDir(const char* path) {
  if (path == nullptr) return 0;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A missing path, a plain file or a link as the last step fails to open and gives 0 with nothing
  // removed.
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  // EmptyFolder closes fd on every path, so it must not be used or closed after this call.
  const bool emptied = EmptyFolder(fd, st.st_dev, 0);
  const bool removed = ::rmdir(path) == 0;
  return emptied && removed ? 0 : -1;
}

int64_t Vexabase_GetCurrentDiskFreeSpace(void) { return 0; }

}  // extern "C"
