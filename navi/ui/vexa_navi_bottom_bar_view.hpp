#pragma once
// The 45-point bar at the bottom of the navigation view in portrait: a close
// button, the remaining time and distance (or, while the user has moved the
// map away from the car, a continue button) and a more button. Main thread
// only.
//
// Ownership: owned by the navigation view; its subviews are its own; its delegate is held weakly.

#include <cstdint>
#include <memory>

#include "platform/ui/controls.hpp"

class VexaNaviBottomBarViewDelegate {
 public:
  virtual ~VexaNaviBottomBarViewDelegate() = default;
  virtual void VexaNaviCloseButtonClicked() {}
  virtual void VexaNaviMoreButtonClicked() {}
  virtual void VexaNaviContinueButtonClicked() {}
};

class VexaNaviBottomBarView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviBottomBarView> make(const rect& frame);
  explicit VexaNaviBottomBarView(const rect& frame);

  // Keeps both values and shows their texts.
  void updateBottomBarViewWithRemainDistance(std::int64_t metres, std::int64_t seconds);
  std::int64_t remainDistance() const { return m_remainDistance; }
  void setRemainDistance(std::int64_t metres) { m_remainDistance = metres; }
  std::int64_t remainTime() const { return m_remainTime; }
  void setRemainTime(std::int64_t seconds) { m_remainTime = seconds; }

  bool isLandscape() const { return m_isLandscape; }
  void setIsLandscape(bool landscape) { m_isLandscape = landscape; }
  // 0 remaining values, 1 continue button; other values change nothing.
  std::int64_t status() const { return m_status; }
  void setStatus(std::int64_t status);
  bool showMoreButton() const { return m_showMoreButton; }
  void setShowMoreButton(bool show);
  std::int64_t themeColor() const { return m_themeColor; }
  void setThemeColor(std::int64_t theme);
  void updateUIWithThemeColor(std::int64_t theme);
  void setDelegate(const std::shared_ptr<VexaNaviBottomBarViewDelegate>& d) { m_delegate = d; }

  void layout_subviews() override;

  const std::shared_ptr<platform::ui::image_view>& bottomBgView() const { return m_bottomBgView; }
  const std::shared_ptr<platform::ui::image_view>& splitLineLeft() const { return m_splitLineLeft; }
  const std::shared_ptr<platform::ui::image_view>& splitLineRight() const { return m_splitLineRight; }
  const std::shared_ptr<platform::ui::button>& closeButton() const { return m_closeButton; }
  const std::shared_ptr<platform::ui::button>& settingButton() const { return m_settingButton; }
  const std::shared_ptr<platform::ui::button>& continueNaviButton() const { return m_continueNaviButton; }
  const platform::ui::view::ptr& bottomInfoView() const { return m_bottomInfoView; }
  const std::shared_ptr<platform::ui::label>& remainTimeLabel() const { return m_remainTimeLabel; }
  const std::shared_ptr<platform::ui::label>& remainDisLabel() const { return m_remainDisLabel; }
  const std::shared_ptr<platform::ui::label>& remainTimeTipLabel() const { return m_remainTimeTipLabel; }
  const std::shared_ptr<platform::ui::label>& remainDisTipLabel() const { return m_remainDisTipLabel; }
  int themeChanges() const { return m_themeChanges; }

 private:
  // The captions show under values only.
  void updateCaptions();
  bool m_isLandscape = false;
  std::int64_t m_status = 0;
  bool m_showMoreButton = true;
  std::int64_t m_themeColor = 0;
  int m_themeChanges = 0;
  std::int64_t m_remainDistance = 0;
  std::int64_t m_remainTime = 0;
  std::weak_ptr<VexaNaviBottomBarViewDelegate> m_delegate;

  std::shared_ptr<platform::ui::image_view> m_bottomBgView;
  std::shared_ptr<platform::ui::image_view> m_splitLineLeft;
  std::shared_ptr<platform::ui::image_view> m_splitLineRight;
  std::shared_ptr<platform::ui::button> m_closeButton;
  std::shared_ptr<platform::ui::button> m_settingButton;
  std::shared_ptr<platform::ui::button> m_continueNaviButton;
  platform::ui::view::ptr m_bottomInfoView;
  std::shared_ptr<platform::ui::label> m_remainTimeLabel;
  std::shared_ptr<platform::ui::label> m_remainDisLabel;
  std::shared_ptr<platform::ui::label> m_remainTimeTipLabel;
  std::shared_ptr<platform::ui::label> m_remainDisTipLabel;
};
