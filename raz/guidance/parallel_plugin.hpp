#pragma once
// The parallel-road notice: the status of the road beside the car (0 none,
// 1 main road, 2 auxiliary road) and whether its last change was told.

class CParallePlugin {
 public:
  void UpdateParalleState(int status) {
    if (m_notified == 0) return;  // a change still waits to be told
    if (status == m_status) return;
    m_status = status;
    m_notified = 0;
  }
  int GetNotifiedStatus() const { return m_notified; }
  int GetParalleRoadStatus() const { return m_status; }
  void AfterNotified() { m_notified = 1; }
  void ResetParalleState() {
    m_status = 0;
    m_notified = 1;
  }

 private:
  int m_status = 0;
  int m_notified = 1;
};
