#pragma once
// The head-up display's public view controller: one VexaNaviHUDView in a
// black content view, three of its options, its landscape flag kept in step
// with the orientation, and the display's back button turned into the
// controller delegate's callback. The host makes one and hands it to the
// navigation manager, which presents it in its own window and feeds the
// display it reads through internalHUDView(). Main thread only.
//
// Ownership: made shared by make(); owns its HUD view (handed out shared); its delegate is held weakly.

#include <memory>

#include "navi/ui/vexa_navi_hud_view.hpp"
#include "platform/ui/view_controller.hpp"

class VexaNaviHUDViewController;

class VexaNaviHUDViewControllerDelegate {
 public:
  virtual ~VexaNaviHUDViewControllerDelegate() = default;
  // The back button of the display's bottom bar was tapped.
  virtual void naviHUDViewControllerBackButtonClicked(VexaNaviHUDViewController&) {}
};

class VexaNaviHUDViewController : public platform::ui::view_controller, public VexaNaviHUDViewDelegate {
 public:
  // Nothing when the display cannot be made (the navigation resource bundle
  // is missing). The delegate is held weakly.
  static std::shared_ptr<VexaNaviHUDViewController> make(
      const std::shared_ptr<VexaNaviHUDViewControllerDelegate>& delegate = nullptr);
  VexaNaviHUDViewController() = default;
  ~VexaNaviHUDViewController() override;

  std::shared_ptr<VexaNaviHUDViewControllerDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<VexaNaviHUDViewControllerDelegate>& d) { m_delegate = d; }

  // The display. Setting it only swaps the reference: no view moves and no
  // delegate changes.
  const std::shared_ptr<VexaNaviHUDView>& internalHUDView() const { return m_hudView; }
  void setInternalHUDView(std::shared_ptr<VexaNaviHUDView> view) { m_hudView = std::move(view); }
  const platform::ui::view::ptr& contentView() const { return m_contentView; }

  // The display's own options (NO and nothing without a display).
  bool isMirror() const { return m_hudView && m_hudView->isMirror(); }
  void setIsMirror(bool on);
  bool showRemainDistance() const { return m_hudView && m_hudView->showRemainDistance(); }
  void setShowRemainDistance(bool on);
  bool showRemainTime() const { return m_hudView && m_hudView->showRemainTime(); }
  void setShowRemainTime(bool on);

  // The display wants the whole screen, in light colours.
  bool prefers_status_bar_hidden() const override { return true; }
  int preferred_status_bar_style() const override { return 1; }
  // The display's frame and landscape flag, at every layout of the root view.
  void view_will_layout_subviews() override;
  void will_rotate_to_interface_orientation(int to, double duration) override;

  // From the display: its back button.
  void VexaNaviHUDViewCloseButtonClicked() override;

 private:
  bool createViewHierarchy();
  platform::ui::rect calculateViewRectWithStatusBarFrame();

  platform::ui::view::ptr m_contentView;
  std::shared_ptr<VexaNaviHUDView> m_hudView;
  std::weak_ptr<VexaNaviHUDViewControllerDelegate> m_delegate;
};
