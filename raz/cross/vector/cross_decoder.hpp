#pragma once
// The vector junction reply: a checked binary message (length, version,
// service error, optional text, picture size, picture entries, CRC-32
// trailer) decoded into one CCrossPict per requested junction.
//
// Every read is bounded by the entry it belongs to and by the message
// length; points whose coordinates leave +-2^20 are refused, so the
// renderer's arithmetic cannot overflow.

#include <cstdint>
#include <vector>

#include "raz/cross/vector/cross_pict.hpp"

class ICrossDecoder {
 public:
  virtual ~ICrossDecoder() = default;
  // Appends the message's pictures to the list; 1 on success, 0 on failure
  // (the pictures decoded before the failure stay in the list).
  virtual int Decode(const unsigned char* data, int length) = 0;
  // 128 format error, 129 checksum error, or the service's own code.
  virtual int GetLastError() = 0;
  virtual int GetCrossCnt() = 0;
  // Null for an empty entry or an index outside the list.
  virtual CCrossPict* GetCrossByIdx(int index) = 0;
  // Empties the list; the pictures now belong to whoever took them.
  virtual void ClearCrossList() = 0;
};

class CCrossDecoder final : public ICrossDecoder {
 public:
  static constexpr int kFormatError = 128;
  static constexpr int kChecksumError = 129;
  static constexpr int32_t kCoordinateLimit = 1 << 20;

  CCrossDecoder() = default;
  ~CCrossDecoder() override = default;
  CCrossDecoder(const CCrossDecoder&) = delete;
  CCrossDecoder& operator=(const CCrossDecoder&) = delete;

  int Decode(const unsigned char* data, int length) override;
  int GetLastError() override { return m_lastError; }
  int GetCrossCnt() override { return static_cast<int>(m_list.size()); }
  CCrossPict* GetCrossByIdx(int index) override;
  void ClearCrossList() override { m_list.clear(); }

  const std::vector<char16_t>& Text() const { return m_text; }

 private:
  // Decodes the entry at `at` within `space` bytes; its length, or 0 on failure.
  uint32_t DecodeEntry(const unsigned char* at, uint64_t space);

  uint8_t m_lastError = 0;
  int m_textFlag = 0;
  uint8_t m_flag4 = 0;
  uint8_t m_kept = 0;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  uint16_t m_textLength = 0;
  std::vector<char16_t> m_text;  // with a terminating zero unit
  std::vector<CCrossPict*> m_list;
};

class CCrossDecoderFactory {
 public:
  static ICrossDecoder* GetInstance();
  static void Release();
};
