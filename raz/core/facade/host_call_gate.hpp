#pragma once
// Keeps count of host threads inside the engine's network entry points
// (`ReceiveNetData`, `SetNetRequestState`), so that teardown can wait until
// they have left before it releases the modules they may be inside.
//
// Enter/Leave bracket one entry; once Close was called Enter refuses. A
// thread that closes the gate from inside an entry (a host reacting to a
// reply by tearing the engine down) does not wait for itself: its own nested
// entries are discounted.

#include <condition_variable>
#include <mutex>

namespace raz {

class HostCallGate {
 public:
  // false once closed; the caller must then not touch the engine.
  bool Enter();
  void Leave();
  // Refuses later entries and returns once every other thread has left.
  void CloseAndWait();
  bool Closed() const;
  // Threads inside now, and whether CloseAndWait is waiting for them (for
  // tests).
  int Inside() const;
  bool Waiting() const;
  // Re-opens a gate (a fresh engine instance reuses nothing, but tests may).
  void Reset();

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_left;
  int m_inside = 0;
  bool m_closed = false;
  bool m_waiting = false;
};

// RAII entry.
class HostCallScope {
 public:
  explicit HostCallScope(HostCallGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
  ~HostCallScope() {
    if (m_entered) m_gate.Leave();
  }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
  bool entered() const { return m_entered; }

 private:
  HostCallGate& m_gate;
  bool m_entered;
};

}  // namespace raz
