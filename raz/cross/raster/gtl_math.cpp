/*
 * Computes cosine, sine, arctangent and arccosine in integers by linear interpolation in three
 * tables. Each table is filled in floating point on first use. Arguments are folded into the range
 * a table covers and the result is mirrored back. ArcStep uses arccos to size the chords of an
 * arc.
 */
#include "raz/cross/raster/gtl_math.hpp"

#include <array>
#include <cmath>

namespace GTL {

namespace {

constexpr double kPi = 3.14159265358979323846;

// cos(k pi / 128) x 32768 for k = 0..64: a quarter wave in 64 steps.
const std::array<int, 65>& CosTable() {
  static const std::array<int, 65> table = [] {
    std::array<int, 65> t{};
    for (int k = 0; k <= 64; ++k) t[k] = static_cast<int>(std::lround(std::cos(k * kPi / 128.0) * 32768.0));
    return t;
  }();
  return table;
}

// atan(k / 64) in angle units (pi = 65536) for k = 0..64.
const std::array<long, 65>& AtanTable() {
  static const std::array<long, 65> table = [] {
    std::array<long, 65> t{};
    for (int k = 0; k <= 64; ++k) t[k] = std::lround(std::atan(k / 64.0) * 65536.0 / kPi);
    return t;
  }();
  return table;
}

// acos(1 - b / 32768) in angle units, eight steps per octave of b: b = 0..7,
// b = 2^j + i 2^(j-3) for j = 3..14 and i = 0..7, and b = 32768.
const std::array<long, 105>& AcosTable() {
  static const std::array<long, 105> table = [] {
    std::array<long, 105> t{};
    auto value = [](long b) { return std::lround(std::acos(1.0 - b / 32768.0) * 65536.0 / kPi); };
    int n = 0;
    for (long b = 0; b < 8; ++b) t[n++] = value(b);
    for (int j = 3; j <= 14; ++j) {
      for (int i = 0; i < 8; ++i) t[n++] = value((1L << j) + i * (1L << (j - 3)));
    }
    t[n] = value(32768);
    return t;
  }();
  return table;
}

// Cosine over the first quadrant, r in [0, 0x8000].
int QuarterCos(long r) {
  const auto& t = CosTable();
  const long idx = r >> 9, frac = r & 511;
  // Only r = 0x8000 gives idx 64, where t[idx + 1] would lie past the table.
  if (idx >= 64) return t[64];
  return static_cast<int>(t[idx] + (((t[idx + 1] - t[idx]) * frac) >> 9));
}

}  // namespace

int intcos(long angle) {
  // The mask folds negative angles too, which intsin relies on when it subtracts 0x8000.
  const long a = angle & (kFullTurn - 1);
  const long r = a & 0x7FFF;
  switch (a >> 15) {
    case 0: return QuarterCos(r);
    case 1: return -QuarterCos(0x8000 - r);
    case 2: return -QuarterCos(r);
    default: return QuarterCos(0x8000 - r);
  }
}

int intsin(long angle) { return intcos(angle - 0x8000); }

long arctan(long x, long y) {
  if (y == 0) return x >= 0 ? 0 : 0x10000;
  if (x == 0) return y > 0 ? 0x8000 : 0x18000;
  const unsigned long ax = x < 0 ? 0UL - static_cast<unsigned long>(x) : static_cast<unsigned long>(x);
  const unsigned long ay = y < 0 ? 0UL - static_cast<unsigned long>(y) : static_cast<unsigned long>(y);
  const unsigned long hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
  // Smaller over larger keeps the ratio in the table's range, 0..32768. (-1, 1) gives 32768, v =
  // 16384 and 0x10000 - 16384 = 49152, three eighths of a turn.
  const long ratio = static_cast<long>(static_cast<unsigned __int128>(lo) * 32768u / hi);
  const auto& t = AtanTable();
  const long idx = ratio >> 9, frac = ratio & 511;
  long v = idx >= 64 ? t[64] : t[idx] + (((t[idx + 1] - t[idx]) * frac) >> 9);
  if (ay > ax) v = 0x8000 - v;
  if (x > 0) return y > 0 ? v : kFullTurn - v;
  return y > 0 ? 0x10000 - v : 0x10000 + v;
}

long arccos(long v) {
  if (v <= 0) return 0x8000;
  if (v > 32767) return 0;
  const long b = 32768 - v;
  const auto& t = AcosTable();
  if (b < 8) return t[b];
  int j = 3;
  while ((1L << (j + 1)) <= b) ++j;
  // b = 100 gives j = 6, rest = 36 and idx = 36, the entry for 96; the remainder 4 of 8 lands
  // halfway to the entry for 104.
  const long rest = b - (1L << j);
  const int idx = 8 * (j - 2) + static_cast<int>(rest >> (j - 3));
  const long e0 = t[idx], e1 = t[idx + 1];
  return e0 - (((rest & ((1L << (j - 3)) - 1)) * (e0 - e1)) >> (j - 3));
}

long ArcStep(long r) {
  if (r <= 0) return 0;
  // r = 2 gives v = 16384 and a step of 43690, just under a third of a turn. From r = 65534 on, v
  // stays 32767 and the step 326.
  const long v = static_cast<long>(static_cast<long long>(r) * 32768 / (r + 2));
  const long step = 2 * arccos(v);
  return step < 1 ? 1 : step;
}

}  // namespace GTL
