#pragma once
// Counts fast and slow positions in a row. No jam announcement is ever made
// from it (IsNeedPlay answers 0); the counts are kept for the drive.

class CJamPlayPlugin {
 public:
  void UpdateSpeed(int kmh) {
    if (kmh < 40) {
      m_fast = 0;
      m_slow = kmh > 30 ? 0 : m_slow + 1;
    } else {
      ++m_fast;
      m_slow = 0;
    }
  }
  int IsNeedPlay() const { return 0; }
  // 1 and 2 mark a prompt as played, 3 clears both.
  void UpdatePlayFlag(int flag) {
    if (flag == 1) m_played1 = 1;
    if (flag == 2) m_played2 = 1;
    if (flag == 3) m_played1 = m_played2 = 0;
  }
  void Reset() { m_fast = m_slow = m_played1 = m_played2 = 0; }
  int FastCount() const { return m_fast; }
  int SlowCount() const { return m_slow; }

 private:
  int m_fast = 0;
  int m_slow = 0;
  int m_played1 = 0;
  int m_played2 = 0;
};
