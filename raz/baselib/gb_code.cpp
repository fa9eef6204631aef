/*
 * Converts text between UTF-16 units, UTF-8 and GB 18030, one character at a time. The array
 * conversions loop over their input and hand each character to a helper that returns 0 when it
 * cannot be converted, which ends the loop. Two-byte GB 18030 codes are worked out by arithmetic
 * in three user-defined areas and read from the generated tables elsewhere, so the forward and
 * reverse helpers must agree on the area bounds. Four-byte codes are decoded only by the
 * single-character overload. The code changes no shared state, and calls may come in any order.
 */
#include "raz/baselib/gb_code.hpp"

#include "raz/baselib/gb18030_tables.hpp"

#include <array>

namespace RAZ_BaseLib {
namespace {

using namespace gb18030;

// Leads whose low trails are computed: their table rows hold only trails 0xA1-0xFE, 94 entries.
constexpr bool IsTableRowA1(unsigned a) { return a >= 0xA1 && a <= 0xA7; }
// The opposite case: the high trails are computed, so these rows hold only trails 0x40-0xA0
// without 0x7F, 96 entries.
constexpr bool IsTableRowAA(unsigned a) { return (a >= 0xAA && a <= 0xAF) || (a >= 0xF8 && a <= 0xFE); }

// Index of the first table entry of each lead byte 0x81-0xFE.
constexpr std::array<int, 126> MakeRowStarts() {
  std::array<int, 126> starts{};
  int n = 0;
  for (unsigned a = 0x81; a <= 0xFE; ++a) {
    starts[a - 0x81] = n;
    // Rows differ in length, so a start is a running sum: lead 0x81 starts at 0, 0x82 at 190, and
    // 0xA1 at 32 * 190 = 6080.
    n += IsTableRowA1(a) ? 94 : IsTableRowAA(a) ? 96 : 190;
  }
  return starts;
}
constexpr auto kRowStarts = MakeRowStarts();
// The last lead, 0xFE, has a 96-entry row; its end must meet the table size, or the row rules and
// the generated table disagree.
static_assert(kRowStarts[125] + 96 == kTwoByteCount);

constexpr bool IsLead(unsigned a) { return a >= 0x81 && a <= 0xFE; }
constexpr bool IsTrail(unsigned b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// UTF-16 value of a two-byte code (a lead, b trail byte), 0 for none.
unsigned short TwoByteToUnicode(unsigned a, unsigned b) {
  // 94 values per lead: 0xAA 0xA1 gives 0xE000 and 0xAF 0xFE gives 0xE000 + 5 * 94 + 93 = 0xE233,
  // just below the next area's start.
  if ((a >= 0xAA && a <= 0xAF) && b >= 0xA1) return static_cast<unsigned short>(0xE000 + (a - 0xAA) * 94 + (b - 0xA1));
  if ((a >= 0xF8 && a <= 0xFE) && b >= 0xA1) return static_cast<unsigned short>(0xE234 + (a - 0xF8) * 94 + (b - 0xA1));
  if (IsTableRowA1(a) && b <= 0xA0)
    return static_cast<unsigned short>(0xE4C6 + (a - 0xA1) * 96 + (b - 0x40) - (b > 0x7F ? 1 : 0));
  int t = static_cast<int>(b) - 0x40 - (b > 0x7F ? 1 : 0);  // 0..189
  // These rows leave out the 96 low trails, so trail 0xA1 (t = 96) becomes entry 0.
  if (IsTableRowA1(a)) t -= 96;                            // trails from 0xA1 on
  return kTwoByteToUnicode[kRowStarts[a - 0x81] + t];
}

// The two-byte code of a UTF-16 value at or above 0x80, 0 for none.
unsigned short UnicodeToTwoByte(unsigned short u) {
  if (u >= 0xD800 && u <= 0xDFFF) return 0;
  if (u >= 0xE000 && u <= 0xE233) {
    const unsigned k = u - 0xE000u;
    return static_cast<unsigned short>((0xAA + k / 94) << 8 | (0xA1 + k % 94));
  }
  if (u >= 0xE234 && u <= 0xE4C5) {
    const unsigned k = u - 0xE234u;
    return static_cast<unsigned short>((0xF8 + k / 94) << 8 | (0xA1 + k % 94));
  }
  // Inverse of the 96-per-lead area: 0xE505 gives k = 63, so b = 0x7F moves up to 0x80 and the
  // code is 0xA180.
  if (u >= 0xE4C6 && u <= 0xE765) {
    const unsigned k = u - 0xE4C6u;
    unsigned b = 0x40 + k % 96;
    if (b >= 0x7F) ++b;  // trail 0x7F is skipped
    return static_cast<unsigned short>((0xA1 + k / 96) << 8 | b);
  }
  const unsigned short* range = kUnicodeIndex[u >> 8];
  const unsigned lo = u & 0xFFu;
  // An empty range fails this test for every low byte, so its offset is never used.
  if (lo < range[0] || lo > range[1]) return 0;
  return kUnicodeToTwoByte[range[2] + lo - range[0]];
}

unsigned short FourByteToUnicode(const unsigned char* p) {
  if (!IsLead(p[0]) || p[1] < 0x30 || p[1] > 0x39 || !IsLead(p[2]) || p[3] < 0x30 || p[3] > 0x39) return 0;
  // Mixed-radix number of the code: 0x81 0x31 0x81 0x30 gives 1 * 126 * 10 = 1260.
  const int n = (((p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
  int lo = 0;
  int hi = kFourByteRunCount;
  while (lo < hi) {  // the last run whose first number is at most n
    const int mid = (lo + hi) / 2;
    if (kFourByteRuns[mid].first <= n) lo = mid + 1;
    else hi = mid;
  }
  // The search ends one past the wanted run; 0 means n lies before the first run.
  if (lo == 0) return 0;
  const FourByteRun& r = kFourByteRuns[lo - 1];
  // The number falls in the gap after this run.
  if (n - r.first >= r.count) return 0;
  return static_cast<unsigned short>(r.unicode + (n - r.first));
}

// Decodes one UTF-8 sequence from p (at most `left` bytes). Returns the bytes
// taken, 0 when the sequence cannot be taken.
int DecodeUtf8(const unsigned char* p, long left, unsigned short& unit) {
  const unsigned lead = p[0];
  if (lead < 0x80) {
    unit = static_cast<unsigned short>(lead);
    return 1;
  }
  auto cont = [](unsigned c) { return (c & 0xC0) == 0x80; };
  if (lead >= 0xC0 && lead <= 0xDF) {
    if (left < 2 || !cont(p[1])) return 0;
    unit = static_cast<unsigned short>((lead & 0x1F) << 6 | (p[1] & 0x3F));
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The order matters for zero-terminated input: p[2] is read only after p[1] proved to be a
    // continuation byte, hence not the terminator.
    if (left < 2 || !cont(p[1]) || left < 3 || !cont(p[2])) return 0;
    // 0xE4 0xB8 0xAD gives 0x4000 | 0x0E00 | 0x2D = 0x4E2D.
    unit = static_cast<unsigned short>((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return 3;
  }
  return 0;
}

}  // namespace

template <typename Code>
int mcGBCodeT<Code>::UnicodeToUTF8(char* out, int& count, const unsigned short* in, int in_length) {
  // The capacity must be saved before count is cleared; clearing it first makes a rejected call
  // report 0 units.
  const int capacity = count;
  count = 0;
  if (out == nullptr || in == nullptr || in_length <= 0 || capacity <= 0) return 0;
  int w = 0;
  for (int i = 0; i < in_length; ++i) {
    const unsigned u = in[i];
    if (u < 0x80) {
      if (capacity - w < 1) break;
      out[w++] = static_cast<char>(u);
    } else if (u < 0x800) {
      if (capacity - w < 2) break;
      // 0xE9 becomes 0xC3 0xA9: the upper bits 3 go in the lead byte, the lower six bits 0x29 in
      // the second.
      out[w++] = static_cast<char>(0xC0 | u >> 6);
      out[w++] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      if (capacity - w < 3) break;
      out[w++] = static_cast<char>(0xE0 | u >> 12);
      out[w++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[w++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  count = w;
  return w;
}

template <typename Code>
int mcGBCodeT<Code>::UTF8ToUnicode(unsigned short* out, int& count, const char* in) {
  const int capacity = count;
  count = 0;
  if (out == nullptr || in == nullptr || capacity <= 0) return 0;
  // Where plain char is signed, bytes from 0x80 up would be negative and miss the lead byte
  // ranges.
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  int w = 0;
  while (*p != 0 && w < capacity) {
    unsigned short unit;
    // The zero byte ends the text and is never a continuation byte, so at
    // most three bytes are looked at and none past the terminator.
    const int taken = DecodeUtf8(p, 3, unit);
    if (taken == 0) break;
    out[w++] = unit;
    p += taken;
  }
  if (w < capacity) out[w++] = 0;
  count = w;
  return w;
}

template <typename Code>
int mcGBCodeT<Code>::UTF8ToUnicode(unsigned short* out, int& count, const char* in, int in_length) {
  const int capacity = count;
  count = 0;
  if (out == nullptr || in == nullptr || capacity <= 0 || in_length <= 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const auto* end = p + in_length;
  int w = 0;
  while (p < end && w < capacity) {
    unsigned short unit;
    // The remaining length keeps the decoder from reading past the end of the input.
    const int taken = DecodeUtf8(p, end - p, unit);
    if (taken == 0) break;
    out[w++] = unit;
    p += taken;
  }
  count = w;
  return w;
}

template <typename Code>
int mcGBCodeT<Code>::GB18030ToUnicode(unsigned short* out, int& count, const unsigned char* in, int in_length) {
  const int capacity = count;
  count = 0;
  if (out == nullptr || in == nullptr || capacity <= 0 || in_length <= 0) return 0;
  int w = 0;
  int i = 0;
  while (i < in_length && w < capacity) {
    const unsigned a = in[i];
    if (a < 0x80) {
      out[w++] = static_cast<unsigned short>(a);
      ++i;
      continue;
    }
    // The length test must come before in[i + 1] is read.
    if (!IsLead(a) || i + 1 >= in_length || !IsTrail(in[i + 1])) break;
    const unsigned short u = TwoByteToUnicode(a, in[i + 1]);
    // A zero byte was already taken by the branch above, so 0 here can only mean that the code has
    // no value.
    if (u == 0) break;
    out[w++] = u;
    i += 2;
  }
  count = w;
  return w;
}

template <typename Code>
int mcGBCodeT<Code>::UnicodeToGB18030(unsigned char* out, int& count, const unsigned short* in) {
  const int capacity = count;
  count = 0;
  if (out == nullptr || in == nullptr || capacity <= 0) return 0;
  int w = 0;
  for (const unsigned short* p = in; *p != 0; ++p) {
    if (*p < 0x80) {
      if (capacity - w < 1) break;
      out[w++] = static_cast<unsigned char>(*p);
      continue;
    }
    const unsigned short code = UnicodeToTwoByte(*p);
    // Both bytes must fit, so a lead byte is never written without its trail.
    if (code == 0 || capacity - w < 2) break;
    out[w++] = static_cast<unsigned char>(code >> 8);
    out[w++] = static_cast<unsigned char>(code & 0xFF);
  }
  // Also reached after an early stop: with capacity 3 and two two-byte characters, the second does
  // not fit and the zero takes the third byte.
  if (w < capacity) out[w++] = 0;
  count = w;
  return w;
}

template <typename Code>
unsigned short mcGBCodeT<Code>::GB18030ToUnicode(const unsigned char* bytes, int length) {
  if (bytes == nullptr) return 0;
  // A zero byte also returns 0, the same result as a failure.
  if (length == 1) return bytes[0] < 0x80 ? bytes[0] : 0;
  if (length == 2) return IsLead(bytes[0]) && IsTrail(bytes[1]) ? TwoByteToUnicode(bytes[0], bytes[1]) : 0;
  if (length == 4) return FourByteToUnicode(bytes);
  return 0;
}

template <typename Code>
int mcGBCodeT<Code>::UnicodeToGB18030(unsigned char* out, unsigned short unit) {
  if (out == nullptr) return 0;
  if (unit < 0x80) {
    out[0] = static_cast<unsigned char>(unit);
    return 1;
  }
  const unsigned short code = UnicodeToTwoByte(unit);
  if (code == 0) return 0;
  out[0] = static_cast<unsigned char>(code >> 8);
  out[1] = static_cast<unsigned char>(code & 0xFF);
  return 2;
}

// The member definitions are visible only here, so this instantiation supplies the code that the
// header's extern template declaration promises.
template class mcGBCodeT<mcCode>;

}  // namespace RAZ_BaseLib
