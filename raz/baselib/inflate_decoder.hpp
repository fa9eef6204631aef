#pragma once
// The engine's own DEFLATE decoder for compressed route replies.
//
// Decode takes a zlib-framed stream: the two header bytes are skipped without
// inspection (no preset dictionary) and the Adler-32 trailer is neither read
// nor checked, since the reply carries its own checksum. Stored, fixed-code
// and dynamic-code blocks are decoded into the caller's buffer; nothing is
// allocated while decoding.
//
// Bounds: no byte before `in` or at or past `in + in_length` is read (the bit
// reader feeds zero bits past the end, and a stream that needs any of them is
// invalid); no byte at or past `out + out_capacity` is written; no match
// reaches before `out`.
//
// What gives 0: block type 3; a dynamic block whose code description is
// unusable (counts out of range, a repeat with nothing before it or beyond
// the lengths, no end-of-block code, an over-subscribed code); a bit pattern
// that an incomplete code leaves without symbol, or a symbol outside its
// alphabet; a match reaching before `out`; a stream that needs input past
// its end before its last block ends. What is not checked: the two header
// bytes, a stored block's NLEN (LEN alone is used, whatever NLEN holds), the
// Adler-32 trailer, and whatever follows once the output is full.

#include <cstdint>

class IZlib {
 public:
  // Inflates `in` into `out` and returns the number of bytes written, or 0
  // when the stream is invalid. When the output fills up, decoding stops at
  // once (a match is cut at the end) and the result is `out_capacity`.
  virtual int Decode(unsigned char* out, int out_capacity, const unsigned char* in, int in_length) = 0;
  virtual ~IZlib() = default;
};

class CZlib final : public IZlib {
 public:
  // Table sizes: first-level tables indexed by 11 bits (literals and
  // lengths), 8 bits (distances) and 7 bits (code lengths), with second-level
  // tables behind the first for longer codes; large enough for any complete
  // code (the most a code of 288, respectively 32, symbols of up to 15 bits
  // can need with those first levels).
  static constexpr int kLitLenTableSize = 2342;
  static constexpr int kDistTableSize = 402;
  static constexpr int kCodeLenTableSize = 128;

  int Decode(unsigned char* out, int out_capacity, const unsigned char* in, int in_length) override;

 private:
  // Code lengths of the current dynamic block: literal/length, then distance.
  uint8_t m_lengths[286 + 32] = {};
  uint32_t m_litlen[kLitLenTableSize] = {};
  uint32_t m_dist[kDistTableSize] = {};
  uint32_t m_codelen[kCodeLenTableSize] = {};
};

// Keeps the one decoder instance. The route reply decoder takes it around each
// inflation and releases it afterwards. Not for concurrent use: one caller at a
// time (the route reply decoder, under the route store's lock).
class CDezLibFactory {
 public:
  // The instance, created on first use.
  static IZlib* GetInstance();
  // Destroys the instance; the next GetInstance creates a fresh one.
  static void Release();
};
