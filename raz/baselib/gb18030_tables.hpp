#pragma once
// Tables of the GB 18030 converter (generated into gb18030_tables.cpp by
// tools/gen_gb18030_tables.py). Only gb_code.cpp reads them.

namespace RAZ_BaseLib::gb18030 {

// UTF-16 values of the two-byte codes, lead 0x81-0xFE by trail 0x40-0xFE
// without 0x7F (190 per lead), leaving out the three computed user-defined
// areas (trails 0x40-0xA0 of leads 0xA1-0xA7, trails 0xA1-0xFE of leads
// 0xAA-0xAF and 0xF8-0xFE). 0 where the mapping has no UTF-16 unit.
constexpr int kTwoByteCount = 22046;
extern const unsigned short kTwoByteToUnicode[kTwoByteCount];

// Per high byte of a UTF-16 value: lowest low byte, highest low byte, offset
// into kUnicodeToTwoByte, unused. An empty range has lowest above highest.
extern const unsigned short kUnicodeIndex[256][4];
// Two-byte codes (lead byte high), 0 where the value has none.
constexpr int kUnicodeToTwoByteCount = 24678;
extern const unsigned short kUnicodeToTwoByte[kUnicodeToTwoByteCount];

// Four-byte codes of the BMP as runs: a code whose linear number
// (((b1-0x81)*10 + b2-0x30)*126 + b3-0x81)*10 + b4-0x30 lies in
// [first, first + count) maps to unicode + (number - first). Sorted by first.
struct FourByteRun {
  int first;
  unsigned short unicode;
  int count;
};
constexpr int kFourByteRunCount = 210;
extern const FourByteRun kFourByteRuns[kFourByteRunCount];

}  // namespace RAZ_BaseLib::gb18030
