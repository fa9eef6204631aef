/*
 * Tests indices against the live window and steps within it; with head 62 and count 4, index 1 is
 * live.
 */
#include "raz/guidance/guidance_ring.hpp"

bool CGuidanceRing::live(int i) const { return i >= 0 && m_count > 0 && (i - m_head + kRing) % kRing < m_count; }

int CGuidanceRing::after(int i) const {
  if (!live(i) || i == getLastID()) return -1;
  return getNextID(i);
}

int CGuidanceRing::afterLastPlayed() const {
  if (m_count == 0) return -1;
  if (!live(m_lastPlayed)) return m_head;
  return after(m_lastPlayed);
}
