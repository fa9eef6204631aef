/*
 * Holds one C stdio stream per object and guards each call on it. Open sets stream, mode and open
 * flag together and Close resets them together, so the other methods can test the flag before
 * using the stream. On a closed object they return 0, -1 or null, or do nothing.
 */
#include "raz/baselib/file_ex.hpp"

#include <cstdarg>

namespace RAZ_BaseLib {

const char* FileModeText(int mode) {
  static const char* const kModes[12] = {"r", "w", "a", "rb", "wb", "ab", "r+", "w+", "a+", "rb+", "wb+", "ab+"};
  // The mode is an index: 4 gives "wb", while 12 gives null, which makes Open fail.
  return mode >= 0 && mode < 12 ? kModes[mode] : nullptr;
}

CFileEx::~CFileEx() {
  if (m_stream != nullptr) std::fclose(m_stream);
}

int CFileEx::Open(const char* path, int mode) {
  // Closing comes before the argument checks, so a failed Open also loses the earlier stream.
  if (m_stream != nullptr) Close();
  const char* text = FileModeText(mode);
  if (path == nullptr || text == nullptr) return 0;
  m_stream = std::fopen(path, text);
  if (m_stream == nullptr) return 0;
  m_mode = mode;
  m_open = 1;
  return 1;
}

int CFileEx::Close() {
  if (m_stream != nullptr) std::fclose(m_stream);
  m_stream = nullptr;
  m_mode = FILEMODE_NONE;
  m_open = 0;
  return -1;
}

long CFileEx::Length() {
  if (!m_open) return 0;
  // Measures by seeking to the end and then rewinds, so a caller partway through must save its
  // position first.
  std::fseek(m_stream, 0, SEEK_END);
  const long size = std::ftell(m_stream);
  std::fseek(m_stream, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

int CFileEx::Seek(long offset, int seekMode) {
  if (!m_open) return 0;
  return std::fseek(m_stream, offset, seekMode) == 0 ? 1 : 0;
}

long CFileEx::Tell() { return m_open ? std::ftell(m_stream) : 0; }

size_t CFileEx::Read(void* buffer, size_t size, size_t count) {
  if (!m_open || buffer == nullptr) return 0;
  return std::fread(buffer, size, count, m_stream);
}

// True only after a read has hit the end, not on merely reaching it.
int CFileEx::IsEof() { return m_open && std::feof(m_stream) ? 1 : 0; }

void CFileEx::Flush() {
  if (m_open) std::fflush(m_stream);
}

int CIFileEx::Getc() { return m_open ? std::fgetc(m_stream) : -1; }

char* CIFileEx::GetS(char* buffer, int size) {
  if (!m_open || buffer == nullptr || size <= 0) return nullptr;
  return std::fgets(buffer, size, m_stream);
}

int COFileEx::Putc(int c) { return m_open ? std::fputc(c, m_stream) : -1; }

int COFileEx::PutS(const char* text) {
  if (!m_open || text == nullptr) return -1;
  return std::fputs(text, m_stream);
}

size_t COFileEx::Write(const void* buffer, size_t size, size_t count) {
  if (!m_open || buffer == nullptr) return 0;
  return std::fwrite(buffer, size, count, m_stream);
}

int COFileEx::Printf(const char* format, ...) {
  // Tested before the stream, so these modes give -1 even for a null format.
  if (m_mode == FILEMODE_R || m_mode == FILEMODE_RB) return -1;
  if (m_stream == nullptr || format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const int n = std::vfprintf(m_stream, format, args);
  va_end(args);
  return n;
}

}  // namespace RAZ_BaseLib
