#pragma once
// Directory helpers over the C library. Paths are zero-terminated byte texts;
// results are 1 for success and 0 for failure.

namespace RAZ_BaseLib {

// Called by GetFiles_RAZ with its context and "<dir>/<entry name>".
using GetFilesCallback = void (*)(void* context, const char* path);

// 1 when `path` exists (any kind of entry).
int CheckDir_RAZ(const char* path);
// Creates one directory, mode 0777 before the process umask; 0 also when it
// exists already.
int MkDir_RAZ(const char* path);
// Removes a file or an empty directory.
int DeleteFile_RAZ(const char* path);
int Rename_RAZ(const char* from, const char* to);
// Calls `callback` for every entry of `path` that is not a regular file and
// whose name does not begin with '.', with "<path>/<name>". An entry whose
// path would not fit 512 bytes (terminator included) is skipped rather than
// handed on cut short, where it would name some other entry. 0 when the
// directory cannot be opened.
int GetFiles_RAZ(const char* path, GetFilesCallback callback, void* context);

}  // namespace RAZ_BaseLib
