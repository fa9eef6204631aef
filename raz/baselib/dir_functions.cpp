/*
 * Wraps C library path calls into 1-or-0 results, and walks a directory by building each entry's
 * path in one stack buffer that is overwritten for the next entry.
 */
#include "raz/baselib/dir_functions.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace RAZ_BaseLib {
namespace {

constexpr size_t kPathCapacity = 512;

// Asks lstat only when the directory entry carries no type; lstat does not follow links, so a
// symlink to a file is not regular.
bool IsRegularFile(const char* full, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
  struct stat st;
  return lstat(full, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int CheckDir_RAZ(const char* path) { return path != nullptr && access(path, F_OK) == 0 ? 1 : 0; }

int MkDir_RAZ(const char* path) { return path != nullptr && mkdir(path, 0777) == 0 ? 1 : 0; }

int DeleteFile_RAZ(const char* path) { return path != nullptr && std::remove(path) == 0 ? 1 : 0; }

int Rename_RAZ(const char* from, const char* to) {
  return from != nullptr && to != nullptr && std::rename(from, to) == 0 ? 1 : 0;
}

int GetFiles_RAZ(const char* path, GetFilesCallback callback, void* context) {
  if (path == nullptr) return 0;
  DIR* dir = opendir(path);
  if (dir == nullptr) return 0;
  char full[kPathCapacity];
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int n = std::snprintf(full, sizeof full, "%s/%s", path, entry->d_name);
    // snprintf returns the length it wanted: 511 still fits with the terminator, 512 is already
    // cut.
    if (n < 0 || static_cast<size_t>(n) >= sizeof full) continue;
    if (IsRegularFile(full, entry)) continue;
    if (callback != nullptr) callback(context, full);
  }
  closedir(dir);
  return 1;
}

}  // namespace RAZ_BaseLib
