/*
 * Draws the variant of a remark from a bit mask and does not repeat one until the table is reset.
 * ResetPlayState fills an entry for each kind from the mask row of the voice type; ChooseModeID
 * draws a bit, records it in the entry and returns the bit number plus one.
 */
#include "raz/guidance/scene_play_plugin.hpp"

#include <chrono>
#include <memory>
#include <random>

namespace {

// Variant masks by voice type for remark kinds 1-11 (kind 0 has none).
constexpr uint16_t kMasks[5][11] = {
    {0, 0, 127, 255, 255, 255, 255, 0, 255, 255, 255},  // voice type 2
    {0, 0, 15, 15, 15, 15, 15, 0, 15, 0, 0},            // 3
    {0, 0, 7, 7, 7, 3, 1, 0, 7, 0, 0},                  // 4
    {0, 7, 7, 7, 3, 3, 3, 0, 15, 0, 0},                 // 5
    {15, 15, 7, 7, 15, 15, 7, 3, 0, 0, 0},              // any other
};

}  // namespace

CScenePlayPlugin::CScenePlayPlugin(std::function<unsigned int()> random) : m_random(std::move(random)) {
  if (!m_random) {
    // std::function needs a callable that can be copied; the shared pointer lets copies go on with
    // one random sequence.
    auto engine = std::make_shared<std::minstd_rand>(
        static_cast<unsigned int>(std::chrono::system_clock::now().time_since_epoch().count()));
    m_random = [engine] { return static_cast<unsigned int>((*engine)()); };
  }
  ResetPlayState(0);
}

void CScenePlayPlugin::ResetPlayState(int voiceType) {
  m_voiceType = voiceType;
  const int row = voiceType >= 2 && voiceType <= 5 ? voiceType - 2 : 4;
  m_table[0] = Entry{};
  for (int k = 1; k < kKinds; ++k) m_table[k] = Entry{kMasks[row][k - 1], 0, 1};
}

int CScenePlayPlugin::ChooseModeID(int kind, int customised) {
  if (kind < 0 || kind >= kKinds) return 0;
  Entry& e = m_table[kind];
  if (customised != 0 && e.skipFirst == 1) {
    e.skipFirst = 0;
    return 0;
  }
  const unsigned int r = m_random();
  const uint16_t mask = e.mask;
  // Covers both a kind without variants and one whose variants are used up.
  if (mask == 0 || (e.used & mask) == mask) return 0;
  int n = 0;
  for (int b = 15; b >= 0; --b) {
    if (mask & (1u << b)) {
      n = b + 1;
      break;
    }
  }
  // The masks have no gaps below their highest bit, so the drawn bit is in the mask. With mask 15
  // and r = 6, n is 4 and bit 2 gives variant 3; if that is used, the search below starts at bit
  // 3.
  int bit = static_cast<int>(r % static_cast<unsigned int>(n));
  if (e.used & (1u << bit)) {
    // The highest variant of the mask not used yet.
    bit = -1;
    for (int b = n - 1; b >= 0; --b) {
      if ((mask & (1u << b)) && !(e.used & (1u << b))) {
        bit = b;
        break;
      }
    }
    if (bit < 0) return 0;
  }
  e.used = static_cast<uint16_t>(e.used | (1u << bit));
  return bit + 1;
}
