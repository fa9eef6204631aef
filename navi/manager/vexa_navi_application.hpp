#pragma once
// The host application as the navigation manager sees it: the screen's idle
// timer, which guidance keeps off while it runs. The default only records
// the setting; a host that can keep its screen awake derives from it.
// Main thread only.
//
// Ownership: the process's default is a reference; a host's own is not owned and must outlive the manager.

class VexaNaviApplication {
 public:
  virtual ~VexaNaviApplication() = default;
  // The process's application.
  static VexaNaviApplication& shared() {
    static VexaNaviApplication application;
    return application;
  }
  virtual bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
  virtual void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }

 private:
  bool m_idleTimerDisabled = false;
};
