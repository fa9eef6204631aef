#pragma once
// Chooses the variant of a personalised remark: each remark kind has a mask
// of variants for the voice type; a variant is used once until the next
// reset, and with customised remarks the first occurrence is skipped.

#include <cstdint>
#include <functional>

class CScenePlayPlugin {
 public:
  static constexpr int kKinds = 12;

  // `random` draws the variant; the default is seeded from the time.
  explicit CScenePlayPlugin(std::function<unsigned int()> random = {});
  void ResetPlayState(int voiceType);
  int VoiceType() const { return m_voiceType; }
  // Variant 1-8 for remark kind `kind`, or 0.
  int ChooseModeID(int kind, int customised);

 private:
  struct Entry {
    uint16_t mask = 0;
    uint16_t used = 0;
    uint16_t skipFirst = 1;
  };
  std::function<unsigned int()> m_random;
  int m_voiceType = 0;
  Entry m_table[kKinds];
};
