#pragma once
// File objects over C standard streams, used by the engine log. CFileEx owns
// the stream; CIFileEx reads, COFileEx writes and CIOFileEx does both over one
// shared CFileEx. Every operation on a closed object returns its neutral value
// (0, -1 or null) and touches no stream.

#include <cstddef>
#include <cstdio>

namespace RAZ_BaseLib {

// The fopen mode of an open call. -1 marks a closed file.
enum tag_FileMode {
  FILEMODE_NONE = -1,
  FILEMODE_R = 0,     // "r"
  FILEMODE_W = 1,     // "w"
  FILEMODE_A = 2,     // "a"
  FILEMODE_RB = 3,    // "rb"
  FILEMODE_WB = 4,    // "wb"
  FILEMODE_AB = 5,    // "ab"
  FILEMODE_RP = 6,    // "r+"
  FILEMODE_WP = 7,    // "w+"
  FILEMODE_AP = 8,    // "a+"
  FILEMODE_RBP = 9,   // "rb+"
  FILEMODE_WBP = 10,  // "wb+"
  FILEMODE_ABP = 11,  // "ab+"
};

// The C seek origins.
enum tag_SeekMode { SEEKMODE_BEGIN = 0, SEEKMODE_CURRENT = 1, SEEKMODE_END = 2 };

// The fopen text of `mode`, or null for a value outside 0-11.
const char* FileModeText(int mode);

class CFileEx {
 public:
  CFileEx() = default;
  virtual ~CFileEx();
  CFileEx(const CFileEx&) = delete;
  CFileEx& operator=(const CFileEx&) = delete;

  // Closes an open stream first. 1 when the file opened; 0 for a null path,
  // a mode outside 0-11, or a file that cannot be opened (left closed).
  int Open(const char* path, int mode);
  // Always -1; the object is closed afterwards.
  int Close();
  // The size in bytes (0 when closed). Leaves the position at the start of
  // the file, not where it was.
  long Length();
  // 1 when open and the seek succeeded.
  int Seek(long offset, int seekMode);
  long Tell();
  // Items read; 0 when closed or `buffer` is null.
  size_t Read(void* buffer, size_t size, size_t count);
  int IsEof();
  int IsOpen() const { return m_open; }
  void Flush();

 protected:
  FILE* m_stream = nullptr;
  int m_mode = FILEMODE_NONE;
  int m_open = 0;
};

class CIFileEx : public virtual CFileEx {
 public:
  // The next byte, or -1 (end or closed).
  int Getc();
  // One line as fgets does; null at the end or when closed.
  char* GetS(char* buffer, int size);
  using CFileEx::Read;
};

class COFileEx : public virtual CFileEx {
 public:
  // The byte written, or -1.
  int Putc(int c);
  // As fputs; -1 when closed or `text` is null.
  int PutS(const char* text);
  // Items written; 0 when closed or `buffer` is null.
  size_t Write(const void* buffer, size_t size, size_t count);
  // -1 when opened for reading only ("r", "rb"), 0 without a stream,
  // otherwise the fprintf result.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class CIOFileEx : public CIFileEx, public COFileEx {};

}  // namespace RAZ_BaseLib
