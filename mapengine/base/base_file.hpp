#pragma once
// One set of names for stdio files and folders. Results are stdio's own; a
// null stream gives 0 (and reading or writing then transfers nothing).

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

FILE* Vexabase_OpenFile(const char* path, const char* mode);
int Vexabase_CloseFile(FILE* file);
size_t Vexabase_ReadFile(void* buffer, size_t itemSize, size_t itemCount, FILE* file);
size_t Vexabase_WriteFile(const void* buffer, size_t itemSize, size_t itemCount, FILE* file);
int Vexabase_FlushFile(FILE* file);
// 64-bit offset, origins SEEK_SET (0), SEEK_CUR (1), SEEK_END (2).
int Vexabase_Seek(FILE* file, int64_t offset, int origin);
int64_t Vexabase_Tell(FILE* file);
int Vexabase_FileError(FILE* file);
int Vexabase_IsFileOpen(FILE* file);
// 1 when anything (a dangling link too) exists at the path.
int Vexabase_IsFileExist(const char* path);
// `remove`'s result when something is there; 0 when nothing is.
int Vexabase_RemoveFile(const char* path);
// `rename`'s result; -1 when either path is null.
int Vexabase_RenameFile(const char* from, const char* to);
// Makes sure the folder exists: creates it (0777 less the process mask) and
// returns mkdir's result when nothing is at the path, 0 when something is.
int Vexabase_CloseDir(const char* path);
// Removes the folder tree at path. Symbolic links inside are removed as links,
// never followed, and the walk does not cross into another filesystem. A path
// that is not a folder (a link to one included) is left alone. 0 when the tree
// is gone or there was nothing to do, -1 when some entry could not be removed.
int Vexabase_RemoveDir(const char* path);
// Always 0.
int64_t Vexabase_GetCurrentDiskFreeSpace(void);

}  // extern "C"
