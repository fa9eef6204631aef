#include "mapengine/data/vmp4/vertex_pool_chapter.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "mapengine/base/base_log.hpp"
#include "mapengine/data/vmp4/bit_reader.hpp"
#include "mapengine/data/vmp4/cpu_features.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VEXA_POINT_GROUPS_AVX2 1
#endif

namespace telvoran {
namespace {

// The far edge of a pool's tile: coordinates of `coord_bits` bits put their
// largest value 2^bits - 1 on the edge 2^bits. Widths of 32 and more read 32
// bits, so their edge is that of 32 bits.
std::int64_t farEdge(int coord_bits) { return std::int64_t{1} << (coord_bits < 32 ? coord_bits : 32); }

// A running coordinate as a point stores it: the largest value moved to the
// far edge, then held within an int (values of 31 bits and more, and sums of
// deltas that leave the range, stop at its bounds).
int store(std::int64_t c, std::int64_t edge) {
  if (c == edge - 1) c = edge;
  if (c > INT32_MAX) return INT32_MAX;
  if (c < INT32_MIN) return INT32_MIN;
  return static_cast<int>(c);
}

// The byte layout that readPoints writes a point in.
static_assert(sizeof(Telvoran::Point<int>) == 16 && offsetof(Telvoran::Point<int>, m_y) == 4 &&
              offsetof(Telvoran::Point<int>, m_z) == 8 &&
              offsetof(Telvoran::Point<int>, m_curve_control) == 12 &&
              std::is_trivially_copyable_v<Telvoran::Point<int>>);
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// A point's four 4-byte words: x, y, the zero z, and the word that holds
// m_curve_control (its first byte), 1 for a control point, with the
// remaining (zero) bytes, the last being padding.
using PointWords = std::int32_t __attribute__((vector_size(16)));
constexpr std::int32_t kControlWord = kLittleEndian ? 1 : 1 << 24;
static_assert(sizeof(PointWords) == sizeof(Telvoran::Point<int>));

#ifdef VEXA_POINT_GROUPS_AVX2
// Points of plain sections (no curve bits) with deltas of up to
// kMostGroupWidth bits are also read four at a time with vector
// instructions: four points take 8 * Width bits, exactly Width bytes, so
// every group of a section starts at the same bit within its first byte, and
// one byte shuffle (the same for the whole section) puts each point's bits
// at the top of a 32-bit lane, from where its two deltas are shifted out.
// A point's bits start at most 7 bits into its lane and take 2 * Width, so
// they fit 32 bits up to this width; the four lanes come from the group's
// first 16 bytes.
constexpr int kMostGroupWidth = 12;

// For each bit within the first byte: the shuffle that gives each lane the
// four bytes holding its point's bits, most significant first, and each
// lane's shift that brings the point's first bit to the top.
template <int Width>
struct GroupLayout {
  std::array<std::array<std::uint8_t, 16>, 8> shuffle{};
  std::array<std::array<std::int32_t, 4>, 8> shift{};
  constexpr GroupLayout() {
    for (int bit = 0; bit < 8; ++bit) {
      for (int lane = 0; lane < 4; ++lane) {
        const int first = bit + lane * 2 * Width;
        const int byte = first / 8;
        for (int k = 0; k < 4; ++k) {
          shuffle[bit][4 * lane + k] = static_cast<std::uint8_t>(byte + 3 - k);
        }
        shift[bit][lane] = first % 8;
      }
    }
  }
};
template <int Width>
constexpr GroupLayout<Width> kGroupLayout{};

// Reads groups of four points from `bits` into `slot` on, at most `most`
// points, while a group's 16 bytes lie inside the payload; `running` and
// `last` are as in readPoints. When the payload also holds the 16 bytes of
// the group that the last one to three points start, that group is read
// too and only its first points are stored, so that the whole run is read
// here. Gives the number of points read, `bits` moved past them and
// `running` past the whole groups (when the run is read whole, nothing
// follows it that needs the running point).
// Two points' deltas `d` as x, y, x, y into two whole points at `to`: the
// sums of the running point `at` and one or both deltas, the far edge's
// value moved to the edge, then widened to four words with z and the flag
// word zero; `at` moves on to the second point.
[[gnu::target("avx2"), gnu::always_inline]] inline void storeTwoPoints(__m128i d, __m128i& at, __m128i at_edge,
                                                                      Telvoran::Point<int>* to) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sums = _mm_add_epi32(_mm_add_epi32(d, _mm_slli_si128(d, 8)), at);
  at = _mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 2, 3, 2));
  const __m128i p = _mm_sub_epi32(sums, _mm_cmpeq_epi32(sums, at_edge));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi64(p, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 1), _mm_unpackhi_epi64(p, zero));
}

// The last one to three points (`part`) of a run, from the deltas of a
// group whose lanes past the run hold the bits that follow it; those lanes'
// points are not stored (the section has no room for them). Three stores
// always, without a branch on part (it varies from section to section) and
// without masked stores (slow on some processors): the second and third go
// to the run's last point when the run has fewer, and store that point again.
[[gnu::target("avx2"), gnu::always_inline]] inline void storeLastPoints(__m128i dx, __m128i dy, __m128i at,
                                                                       __m128i at_edge, std::uint32_t part,
                                                                       Telvoran::Point<int>* slot) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi32(dx, dy);
  const __m128i sums01 = _mm_add_epi32(_mm_add_epi32(lo, _mm_slli_si128(lo, 8)), at);
  const __m128i at2 = _mm_shuffle_epi32(sums01, _MM_SHUFFLE(3, 2, 3, 2));
  const __m128i hi = _mm_unpackhi_epi32(dx, dy);
  const __m128i sums23 = _mm_add_epi32(_mm_add_epi32(hi, _mm_slli_si128(hi, 8)), at2);
  const __m128i p01 = _mm_sub_epi32(sums01, _mm_cmpeq_epi32(sums01, at_edge));
  const __m128i p23 = _mm_sub_epi32(sums23, _mm_cmpeq_epi32(sums23, at_edge));
  const __m128i q0 = _mm_unpacklo_epi64(p01, zero);
  const __m128i q1 = _mm_unpackhi_epi64(p01, zero);
  const __m128i q2 = _mm_unpacklo_epi64(p23, zero);
  const std::uint32_t i1 = part >= 2 ? 1 : 0;
  const std::uint32_t i2 = part >= 3 ? 2 : i1;
  const __m128i v1 = _mm_blendv_epi8(q0, q1, _mm_set1_epi32(part >= 2 ? -1 : 0));
  const __m128i v2 = _mm_blendv_epi8(v1, q2, _mm_set1_epi32(part >= 3 ? -1 : 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), q0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + i1), v1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + i2), v2);
}

template <int Width, class Words>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t readPointGroupsInline(BitReader& bits, std::uint32_t most,
                                                      Words& running, std::int32_t last,
                                                      Telvoran::Point<int>* slot) {
  static_assert(Width >= 1 && Width <= kMostGroupWidth);
  // A section's point count is charged to the tile's budget before its
  // points are read, so the bits of all its groups fit the reader's step.
  static_assert(kTileDecodeBudgetBytes / sizeof(Telvoran::Point<int>) * 2 * kMostGroupWidth <=
                UINT32_MAX);
  const std::uint64_t pos = bits.position();
  const std::uint64_t byte = pos >> 3;
  const std::size_t size = bits.size();
  if (size < 16 || byte > size - 16) return 0;
  // Groups whose first 16 bytes the payload holds: one at `byte`, one more
  // for every further Width bytes.
  const std::uint64_t fit = (size - 16 - byte) / Width + 1;
  const std::uint32_t groups = static_cast<std::uint32_t>(std::min<std::uint64_t>(most / 4, fit));
  const std::uint32_t part = most % 4;
  const bool whole_run = groups == most / 4 && part != 0 && fit > groups;
  if (groups == 0 && !whole_run) return 0;
  const unsigned bit = static_cast<unsigned>(pos & 7);
  const __m128i shuffle =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroupLayout<Width>.shuffle[bit].data()));
  const __m128i shift =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroupLayout<Width>.shift[bit].data()));
  const __m128i at_edge = _mm_set1_epi32(last);
  // The running point twice: x, y, x, y.
  __m128i at = _mm_set_epi32(running[1], running[0], running[1], running[0]);
  const std::uint8_t* in = bits.data() + byte;
  for (std::uint32_t g = 0; g < groups; ++g) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i lanes = _mm_sllv_epi32(_mm_shuffle_epi8(raw, shuffle), shift);
    const __m128i dx = _mm_srai_epi32(lanes, 32 - Width);
    const __m128i dy = _mm_srai_epi32(_mm_slli_epi32(lanes, Width), 32 - Width);
    storeTwoPoints(_mm_unpacklo_epi32(dx, dy), at, at_edge, slot);
    storeTwoPoints(_mm_unpackhi_epi32(dx, dy), at, at_edge, slot + 2);
    slot += 4;
    in += Width;
  }
  if (whole_run) {
    // The last group: its lanes past the run hold the bits that follow it,
    // and those points are not stored (the section has no room for them).
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i lanes = _mm_sllv_epi32(_mm_shuffle_epi8(raw, shuffle), shift);
    const __m128i dx = _mm_srai_epi32(lanes, 32 - Width);
    const __m128i dy = _mm_srai_epi32(_mm_slli_epi32(lanes, Width), 32 - Width);
    storeLastPoints(dx, dy, at, at_edge, part, slot);
    bits.skipBits((groups * 4u + part) * 2u * Width);
    return most;
  }
  running[0] = _mm_cvtsi128_si32(at);
  running[1] = _mm_cvtsi128_si32(_mm_srli_si128(at, 4));
  bits.skipBits(groups * 8u * Width);
  return 4 * groups;
}

// The same, as a call of its own, for readPoints.
template <int Width, class Words>
[[gnu::target("avx2")]] std::uint32_t readPointGroups(BitReader& bits, std::uint32_t most, Words& running,
                                                      std::int32_t last, Telvoran::Point<int>* slot) {
  return readPointGroupsInline<Width>(bits, most, running, last, slot);
}

// The group layouts of every group width (by width - 1), for the reader
// below, which takes the width as a value.
struct GroupTables {
  std::array<std::array<std::uint8_t, 16>, 8> shuffle{};
  std::array<std::array<std::int32_t, 4>, 8> shift{};
};
template <std::size_t... W>
constexpr std::array<GroupTables, sizeof...(W)> groupTables(std::index_sequence<W...>) {
  return {GroupTables{kGroupLayout<static_cast<int>(W) + 1>.shuffle, kGroupLayout<static_cast<int>(W) + 1>.shift}...};
}
constexpr std::array<GroupTables, kMostGroupWidth> kGroupTables =
    groupTables(std::make_index_sequence<kMostGroupWidth>{});

// The four points' deltas of the group at `in`, as readPointGroupsInline
// takes them, with the shift counts `down` (32 - width) and `up` (width) in
// registers.
[[gnu::target("avx2"), gnu::always_inline]] inline void groupDeltas(const std::uint8_t* in, __m128i shuffle,
                                                                    __m128i shift, __m128i down, __m128i up,
                                                                    __m128i& dx, __m128i& dy) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i lanes = _mm_sllv_epi32(_mm_shuffle_epi8(raw, shuffle), shift);
  dx = _mm_sra_epi32(lanes, down);
  dy = _mm_sra_epi32(_mm_sll_epi32(lanes, up), down);
}

// readPointGroupsInline for a width given as a value (1 to kMostGroupWidth)
// and a whole run: reads the n points (n >= 1) after the section's first,
// which is (x, y), into `slot` on and moves `bits` past them, when the
// payload holds the 16 bytes of the run's last group of four; otherwise
// reads nothing and gives false. `group_end` is the payload's size less 16
// (negative when it holds fewer bytes), `at_edge` the far edge's value (as
// readPointGroupsInline takes it) in every lane: both are the pool's, made
// once. The shifts take their counts from registers, so one loop serves
// every width, without a call per section.
[[gnu::target("avx2")]] inline bool readRunInGroups(BitReader& bits, std::uint32_t n, int width, std::int32_t x,
                                                    std::int32_t y, std::int64_t group_end, __m128i at_edge,
                                                    Telvoran::Point<int>* slot) {
  const std::uint64_t pos = bits.position();
  const std::int64_t byte = static_cast<std::int64_t>(pos >> 3);
  const std::uint32_t groups = n / 4;
  const std::uint32_t part = n % 4;
  // The run's groups, its last (partial) one included, start every `width`
  // bytes from `byte` (all of this far below the int64 range: the position
  // lies within the payload, and n is bounded by the tile's budget).
  const std::int64_t last_group = std::int64_t{(n - 1) / 4} * width;
  if (byte + last_group > group_end) return false;
  const unsigned bit = static_cast<unsigned>(pos & 7);
  const GroupTables& tables = kGroupTables[static_cast<std::size_t>(width - 1)];
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.shuffle[bit].data()));
  const __m128i shift = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.shift[bit].data()));
  const __m128i down = _mm_cvtsi32_si128(32 - width);
  const __m128i up = _mm_cvtsi32_si128(width);
  __m128i at = _mm_set_epi32(y, x, y, x);
  const std::uint8_t* in = bits.data() + byte;
  for (std::uint32_t g = 0; g < groups; ++g) {
    __m128i dx, dy;
    groupDeltas(in, shuffle, shift, down, up, dx, dy);
    storeTwoPoints(_mm_unpacklo_epi32(dx, dy), at, at_edge, slot);
    storeTwoPoints(_mm_unpackhi_epi32(dx, dy), at, at_edge, slot + 2);
    slot += 4;
    in += width;
  }
  if (part != 0) {
    // The last one to three points, from a group whose lanes past the run
    // hold the bits that follow it: stored as readPointGroupsInline stores
    // them, within the run.
    __m128i dx, dy;
    groupDeltas(in, shuffle, shift, down, up, dx, dy);
    storeLastPoints(dx, dy, at, at_edge, part, slot);
  }
  bits.skipBits(n * 2u * static_cast<unsigned>(width));
  return true;
}
#endif

// The points after a section's first when no running coordinate can leave
// the int range (see decode): the running coordinates then fit 32 bits, and
// store() only moves the far edge's value, which is done without branches.
// x and y are kept side by side as the first two words of the point, which
// is written with one 16-byte store. One instance per delta width and curve
// flag, so the shifts are constants.
//
// A window of the reader holds at least 57 bits from its position on (zeros
// past the end, as the reader's own reads give them): as many points as fit
// them are taken from one window. A section whose count is not a multiple of
// that number first takes one full window's points and keeps only the first
// few (the running point goes back to the one after them; the points written
// beyond are written again, alike, by the windows that follow), so that
// every section runs one loop of whole windows, whose end alone depends on
// the count.
template <int Width, bool Curves>
void readPoints(BitReader& reader, std::uint32_t n, std::int64_t x, std::int64_t y, std::int64_t edge,
                Telvoran::Point<int>* out) {
  static_assert(Width >= 1 && Width <= 28);
  constexpr unsigned kStep = 2u * Width + (Curves ? 1u : 0u);
  constexpr unsigned kPerWindow = 57 / kStep < 4 ? 57 / kStep : 4;
  // The far edge's value, edge - 1, moves to the edge. A value beyond the
  // int range is never reached here; nor is INT32_MAX, which stands in for
  // it, as the running coordinates stay below it.
  const std::int32_t last = edge - 1 < INT32_MAX ? static_cast<std::int32_t>(edge - 1) : INT32_MAX;
  // z and the flag word are 0 in the running point and never match 1.
  const PointWords at_edge = {last, last, 1, 1};
  PointWords running = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, 0};
  // The point whose fields lead `w` (most significant first) into `slot`.
  const auto point = [&](std::uint64_t w, Telvoran::Point<int>* to) {
    const auto dx = static_cast<std::int32_t>(static_cast<std::int64_t>(w) >> (64 - Width));
    const auto dy = static_cast<std::int32_t>(static_cast<std::int64_t>(w << Width) >> (64 - Width));
    const PointWords delta = {dx, dy, 0, 0};
    running += delta;
    // A matching word compares as -1: subtracting it adds the one.
    PointWords p = running - (running == at_edge);
    if constexpr (Curves) {
      const bool control = ((w >> (63 - 2 * Width)) & 1u) != 0;
      const PointWords flag = {0, 0, 0, control ? kControlWord : 0};
      p |= flag;
    }
    std::memcpy(reinterpret_cast<unsigned char*>(to), &p, sizeof p);
  };
  // A copy of the reader, so that its position stays in a register.
  BitReader bits = reader;
  // The points of the next window into slots from `to` on, the running
  // point after each kept in `after` when given.
  const auto window = [&](Telvoran::Point<int>* to, PointWords* after) {
    const std::uint64_t w = bits.peekWindow();
    [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
      ((point(w << (J * kStep), to + J), after != nullptr ? void(after[J] = running) : void()), ...);
    }(std::make_integer_sequence<unsigned, kPerWindow>{});
  };
  Telvoran::Point<int>* slot = out + 1;
  std::uint32_t left = n;
#ifdef VEXA_POINT_GROUPS_AVX2
  if constexpr (!Curves && Width <= kMostGroupWidth) {
    if (cpuHasAvx2()) {
      const std::uint32_t done = readPointGroups<Width>(bits, left, running, last, slot);
      slot += done;
      left -= done;
    }
  }
#endif
  if (kPerWindow > 1 && left >= kPerWindow) {
    // The first 1 to kPerWindow points, so that whole windows follow.
    const std::uint32_t first = (left - 1) % kPerWindow + 1;
    PointWords after[kPerWindow];
    window(slot, after);
    running = after[first - 1];
    bits.skipBits(first * kStep);
    slot += first;
    left -= first;
  }
  for (; left >= kPerWindow; left -= kPerWindow) {
    window(slot, nullptr);
    bits.skipBits(kPerWindow * kStep);
    slot += kPerWindow;
  }
  // Fewer points than one window holds, when the section has no more.
  for (; left != 0; --left) {
    point(bits.peekWindow(), slot++);
    bits.skipBits(kStep);
  }
  reader = bits;
}

using PointReader = void (*)(BitReader&, std::uint32_t, std::int64_t, std::int64_t, std::int64_t,
                             Telvoran::Point<int>*);

#ifdef VEXA_POINT_GROUPS_AVX2
// readPoints for plain sections of the group widths when the processor has
// AVX2: the whole run in groups, in one call, when the payload holds its last
// group's 16 bytes; else (the last runs of a payload) as readPoints reads it.
template <int Width>
[[gnu::target("avx2")]] void readPointsInGroups(BitReader& reader, std::uint32_t n, std::int64_t x,
                                                std::int64_t y, std::int64_t edge,
                                                Telvoran::Point<int>* out) {
  const std::int32_t last = edge - 1 < INT32_MAX ? static_cast<std::int32_t>(edge - 1) : INT32_MAX;
  PointWords running = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0, 0};
  BitReader bits = reader;
  if (readPointGroupsInline<Width>(bits, n, running, last, out + 1) == n) {
    reader = bits;
    return;
  }
  readPoints<Width, false>(reader, n, x, y, edge, out);
}

template <std::size_t... W>
constexpr std::array<PointReader, sizeof...(W)> groupReaders(std::index_sequence<W...>) {
  return {&readPointsInGroups<static_cast<int>(W) + 1>...};
}
#endif

template <bool Curves, std::size_t... W>
constexpr std::array<PointReader, sizeof...(W)> pointReaders(std::index_sequence<W...>) {
  return {&readPoints<static_cast<int>(W) + 1, Curves>...};
}

// By curve flag, then by width - 1 for widths 1 to 28.
constexpr std::array<PointReader, 28> kPointReaders[2] = {
    pointReaders<false>(std::make_index_sequence<28>{}),
    pointReaders<true>(std::make_index_sequence<28>{})};

#ifdef VEXA_POINT_GROUPS_AVX2
// The readers of plain sections with AVX2: the group widths read in groups.
const std::array<PointReader, 28> kPlainReadersAvx2 = [] {
  std::array<PointReader, 28> readers = kPointReaders[0];
  const auto groups = groupReaders(std::make_index_sequence<kMostGroupWidth>{});
  std::copy(groups.begin(), groups.end(), readers.begin());
  return readers;
}();
#endif

}  // namespace

// The features of the tile share most sections by now, and their counts have
// long left the cache: each is asked for well ahead of its drop (the loop is
// short, so a few places would not cover the wait). Sections handed over
// belong to their features: their slots are let go of without a drop, so the
// teardown touches only the sections the chapter still holds.
VertexPoolChapter::~VertexPoolChapter() {
  const auto ahead = [](const SmartPointer<Section<int>>& s) { s.prefetch(); };
  if (m_handed.size() != 0) {
    const std::uint8_t* const handed = m_handed.const_pointer();
    // After a tile decode usually every section has gone to a feature: then
    // only the list's storage is let go of.
    if (m_handed.size() == m_sections.size() && std::memchr(handed, 0, m_handed.size()) == nullptr) {
      m_sections.clearSkipping([](std::uint32_t) { return true; }, 0, ahead);
      return;
    }
    m_sections.clearSkipping([handed](std::uint32_t i) { return handed[i] != 0; }, 32, ahead);
    return;
  }
  m_sections.clearLookingAhead(32, ahead);
}

void VertexPoolChapter::handOverSections(MemoryPool* records) const {
  const std::uint32_t n = m_sections.size();
  if (n == 0 || m_handed.size() != 0) return;
  m_handed.reserveOptPooled(records, n);
  m_handed.set_used(n);
}

int VertexPoolChapter::decode(const std::uint8_t* payload, int length) {
  BitReader reader(payload, static_cast<std::size_t>(length));
  reader.readVarint(m_section_count);
  reader.readVarint(m_header_value);
  reader.readByte(m_coord_bits, 6);
  reader.readByte(m_count_bits, 6);
  reader.readByte(m_delta_width_bits, 4);
  reader.readByte(m_curve_flags, 1);
  if (m_section_count == 0) return 0;

  if (m_coord_bits == 0) {
    callback(m_precise ? "v4decoder PCVertexPoolChapter assert failed!"
                       : "v4decoder VertexPoolChapter assert failed!");
    return -1;
  }
  if (!admit(m_section_count, kSectionBytes)) return -1;
  m_sections.reserveOptPooled(recordPool(), m_section_count);
#ifdef VEXA_POINT_GROUPS_AVX2
  if (m_curve_flags != 1 && cpuHasAvx2Bmi2()) return readSectionsAvx2(reader);
#endif
  return readSectionsPlain(reader);
}

int VertexPoolChapter::readSectionsPlain(BitReader& reader) { return readSections<false>(reader); }

#ifdef VEXA_POINT_GROUPS_AVX2
int VertexPoolChapter::readSectionsAvx2(BitReader& reader) { return readSections<true>(reader); }
#endif

template <bool Groups>
int VertexPoolChapter::readSections(BitReader& reader) {
  const std::int64_t edge = farEdge(m_coord_bits);
  const bool curves = m_curve_flags == 1;
  // The widths of a section's four header fields, kept in registers (the
  // point stores below could otherwise alias the members). When each is
  // narrower than 32 bits and all four fit one 57-bit window, the header is
  // taken from one load, as the four reads would take it.
  const int coord_bits = m_coord_bits, count_bits = m_count_bits, width_bits = m_delta_width_bits;
  const int header_bits = 2 * coord_bits + count_bits + width_bits;
  const bool one_window = coord_bits <= 31 && count_bits >= 1 && count_bits <= 31 && width_bits >= 1 &&
                          header_bits <= 57;
  // The one-window header's fields as shifts of the window: up past the
  // fields before, then down to the field's width (all below 64 bits then).
  const unsigned coord_down = one_window ? 64u - static_cast<unsigned>(coord_bits) : 0u;
  const unsigned count_up = one_window ? 2u * static_cast<unsigned>(coord_bits) : 0u;
  const unsigned count_down = one_window ? 64u - static_cast<unsigned>(count_bits) : 0u;
  const unsigned width_up = one_window ? count_up + static_cast<unsigned>(count_bits) : 0u;
  const unsigned width_down = one_window ? 64u - static_cast<unsigned>(width_bits) : 0u;
  // Coordinates of at most 30 bits never reach the int's bounds, not even on
  // the far edge: a section's first point then needs only the edge's move,
  // made on both words at once.
  const bool narrow_coords = coord_bits <= 30;
  const PointWords first_edge = {static_cast<std::int32_t>(narrow_coords ? edge - 1 : 0),
                                 static_cast<std::int32_t>(narrow_coords ? edge - 1 : 0), 1, 1};
  const std::uint32_t section_count = m_section_count;
  // Likewise the pool and the point readers of this pool's curve flag.
  MemoryPool* const tile_pool = pool();
  const PointReader* readers = kPointReaders[curves ? 1 : 0].data();
#ifdef VEXA_POINT_GROUPS_AVX2
  if (Groups) readers = kPlainReadersAvx2.data();
#endif
  // The far edge's value, as the point readers take it (see readPoints).
  [[maybe_unused]] const std::int32_t last_value =
      edge - 1 < INT32_MAX ? static_cast<std::int32_t>(edge - 1) : INT32_MAX;
#ifdef VEXA_POINT_GROUPS_AVX2
  // What the group reader takes from the pool (see readRunInGroups).
  [[maybe_unused]] const std::int64_t group_end = static_cast<std::int64_t>(reader.size()) - 16;
  [[maybe_unused]] const __m128i group_edge = _mm_set1_epi32(last_value);
#endif
  // The tile's budget, the list's count and the last section's delta
  // width, likewise, in locals for the loop; they go back when it ends,
  // however it ends. The sections are made in the list's free slots, which
  // decode reserved for all of them; a list that held sections before grows
  // as usual instead.
  struct Keep {
    DecodeBudget& tile;
    DecodeBudget left;
    vector<SmartPointer<Section<int>>>& list;
    std::uint32_t used;
    std::int32_t& delta_bits;
    std::int32_t last_delta_bits;
    ~Keep() {
      tile = left;
      list.countConstructed(used);
      delta_bits = last_delta_bits;
    }
  } keep{budget(), budget(), m_sections, m_sections.size(), m_delta_bits, m_delta_bits};
  const bool in_place = m_sections.allocated_size() - m_sections.size() >= section_count;
  SmartPointer<Section<int>>* const slots = m_sections.pointer();
  for (std::uint32_t s = 0; s < section_count; ++s) {
    std::uint32_t x0 = 0, y0 = 0, n = 0, delta_bits = 0;
    if (one_window) {
      const std::uint64_t w = reader.peekWindow();
      x0 = static_cast<std::uint32_t>(w >> coord_down);
      y0 = static_cast<std::uint32_t>((w << coord_bits) >> coord_down);
      n = static_cast<std::uint32_t>((w << count_up) >> count_down);
      delta_bits = static_cast<std::uint32_t>((w << width_up) >> width_down);
      reader.skipBits(static_cast<unsigned>(header_bits));
    } else {
      reader.readInt32(x0, coord_bits);
      reader.readInt32(y0, coord_bits);
      reader.readInt32(n, count_bits);
      reader.readInt32(delta_bits, width_bits);
    }
    const auto section_delta_bits = static_cast<std::int32_t>(delta_bits);
    keep.last_delta_bits = section_delta_bits;
    const int width = section_delta_bits > 32 ? 32 : section_delta_bits;
    if (!keep.left.take(n, kPointBytes)) {
      overBudget();
      return -1;
    }

    // The section's points live in the section's own block (n is bounded by
    // the budget above, so n + 1 cannot wrap).
    void* room = nullptr;
    const std::size_t tail = (std::size_t{n} + 1) * sizeof(Telvoran::Point<int>);
    const auto make = [&] {
      return tile_pool != nullptr ? makeSmartPointerWithTailIn<Section<int>>(*tile_pool, tail, &room)
                                  : makeSmartPointerWithTail<Section<int>>(tail, &room);
    };
    Section<int>* made;
    if (in_place) {
      made = (new (static_cast<void*>(slots + keep.used)) SmartPointer<Section<int>>(make()))->get();
      ++keep.used;
    } else {
      keep.list.countConstructed(keep.used);
      made = m_sections.emplace_back_made(make).get();
      keep.used = m_sections.size();
    }
    auto* const out = static_cast<Telvoran::Point<int>*>(room);
    // The section's array takes the room now, while it is new and empty
    // (nothing to let go of); the points are written below.
    made->m_points.useStorageWhenNew(out, n + 1, n + 1);
    // Running coordinates stay unsnapped and unclamped; n deltas of at most
    // 32 bits each cannot carry them out of 64 bits.
    std::int64_t x = x0, y = y0;
    if (narrow_coords) {
      // A matching word compares as -1: subtracting it adds the one.
      PointWords first = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), 0, 0};
      first -= (first == first_edge);
      std::memcpy(static_cast<void*>(out), &first, sizeof first);
    } else {
      out[0] = Telvoran::Point<int>{store(x, edge), store(y, edge), 0, 0, 0, 0};
    }
    // A section of one point (every POI's) has no deltas to read.
    if (n == 0) continue;
    // The running coordinates stay within reach of their start: n deltas of
    // at most 2^(width - 1) each. When that keeps them inside the int range
    // (one below its top, so that the far edge's move stays inside too), no
    // point needs clamping. x and y start at 0 or above, and x | y is at
    // least the larger of them, so one test bounds both from above; it
    // also keeps the reach below 2^31, so neither can fall below the range.
    // (A start near the top may be sent to the slower path below by this
    // test alone, which gives the same points.)
    const bool common = width >= 1 && width <= 28;
    const std::int64_t reach = common ? std::int64_t{n} << (width - 1) : 0;
    static_assert(std::is_unsigned_v<decltype(x0)> && sizeof x0 == 4);
    const bool inside = (x | y) + reach < INT32_MAX;
    if (common && inside) {
#ifdef VEXA_POINT_GROUPS_AVX2
      if constexpr (Groups) {
        if (width <= kMostGroupWidth &&
            readRunInGroups(reader, n, width, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                            group_end, group_edge, out + 1)) {
          continue;
        }
      }
#endif
      readers[width - 1](reader, n, x, y, edge, out);
    } else if (common) {
      // The common widths: the whole point in one window, the position in a
      // register.
      std::uint32_t i = 1;
      reader.readPairRun(n, width, curves, [&](std::int32_t dx, std::int32_t dy, bool control) {
        x += dx;
        y += dy;
        out[i++] = Telvoran::Point<int>{store(x, edge), store(y, edge), 0,
                                        static_cast<std::uint8_t>(control ? 1 : 0), 0, 0};
        return true;
      });
    } else {
      for (std::uint32_t i = 1; i <= n; ++i) {
        out[i] = Telvoran::Point<int>{};
        std::int32_t dx = 0, dy = 0;
        reader.readInt32(dx, width);
        reader.readInt32(dy, width);
        x += dx;
        y += dy;
        out[i].m_x = store(x, edge);
        out[i].m_y = store(y, edge);
        if (curves) {
          bool control = false;
          reader.readBit(control);
          out[i].m_curve_control = control ? 1 : 0;
        }
      }
    }
  }
  return 0;
}

}  // namespace telvoran
