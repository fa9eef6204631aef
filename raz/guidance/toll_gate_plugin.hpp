#pragma once
// The toll-gate notice: shown as the car comes within 300 m of a toll gate
// at the end of its segment, hidden at the next segment change.

#include <vector>

class CTollGatePlugin {
 public:
  // The segment the car enters: its assistant action (34 ends at a toll
  // gate) and the charge.
  void OnSegmentChange(int assistantAction, int charge) {
    m_charge = charge;
    if (m_approachNotified) m_passedDue = true;
    m_tollSegment = assistantAction == 34;
    m_approachNotified = false;
  }
  void SetTollGateName(const char16_t* name, int count) {
    if (name == nullptr || count <= 0) return;
    m_name.assign(name, name + count);
    m_name.push_back(u'\0');
  }
  // 1 hide the notice (the gate was passed), 2 show it, 0 nothing.
  int CheckState(unsigned int segmentRemain) {
    if (m_passedDue) {
      m_passedDue = false;
      return 1;
    }
    if (m_tollSegment && segmentRemain < 300 && !m_approachNotified) return 2;
    return 0;
  }
  void AfterNotified() { m_approachNotified = true; }
  int GetChargeCost() const { return m_charge; }
  const char16_t* GetTollGateName() const { return m_name.empty() ? nullptr : m_name.data(); }
  void Reset() {
    m_passedDue = m_approachNotified = m_tollSegment = false;
    m_charge = 0;
    m_name.clear();
  }

 private:
  bool m_passedDue = false;
  bool m_approachNotified = false;
  bool m_tollSegment = false;
  int m_charge = 0;
  std::vector<char16_t> m_name;
};
