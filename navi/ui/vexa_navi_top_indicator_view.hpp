#pragma once
// The guidance panel of the next manoeuvre: turn icon, distance to it, the
// road being left and the road being entered and, in landscape, what remains
// of the route (or, while the user has moved the map away from the car, a
// continue button). A strip 100 points high across the top in portrait, a
// column 180 points wide at the left in landscape. Main thread only.
//
// Ownership: owned by the navigation view; its subviews are its own; its delegate is held weakly.

#include <cstdint>
#include <memory>
#include <optional>

#include "navi/api/vexa_navi_info.hpp"
#include "platform/ui/controls.hpp"

class VexaNaviTopIndicatorViewDelegate {
 public:
  virtual ~VexaNaviTopIndicatorViewDelegate() = default;
  virtual void VexaNaviTopIndicatorViewTurnIconClicked() {}
  virtual void VexaNaviTopIndicatorViewContinueButtonClicked() {}
};

class VexaNaviTopIndicatorView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviTopIndicatorView> make(const rect& frame);
  explicit VexaNaviTopIndicatorView(const rect& frame);

  // Shows the snapshot, or the default values for none.
  void updateTopIndicatorViewWithNaviInfo(const std::optional<VexaNaviInfo>& info);
  const std::optional<VexaNaviInfo>& curNaviInfo() const { return m_curNaviInfo; }

  bool isLandscape() const { return m_isLandscape; }
  // Takes effect at the next layout pass.
  void setIsLandscape(bool landscape) { m_isLandscape = landscape; }
  // 0 remaining values shown, 1 continue button offered; other values are
  // kept and change nothing.
  std::int64_t status() const { return m_status; }
  void setStatus(std::int64_t status);
  std::int64_t themeColor() const { return m_themeColor; }
  void setThemeColor(std::int64_t theme);
  void updateUIWithThemeColor(std::int64_t theme);
  void setDelegate(const std::shared_ptr<VexaNaviTopIndicatorViewDelegate>& d) { m_delegate = d; }

  void layout_subviews() override;
  // The top of the landscape column's bottom row (the remaining values or
  // the continue button) in a column `height` points high.
  static double landscapeBottomRowTop(double height) { return 240 * height / 300; }

  // Children, for the navigation view and tests.
  const std::shared_ptr<platform::ui::image_view>& backgroundImageView() const { return m_backgroundImageView; }
  const std::shared_ptr<platform::ui::image_view>& turnIconImageView() const { return m_turnIconImageView; }
  const platform::ui::view::ptr& splitView() const { return m_splitView; }
  const std::shared_ptr<platform::ui::label>& turnRemainLabel() const { return m_turnRemainLabel; }
  const std::shared_ptr<platform::ui::label>& fromRoadLable() const { return m_fromRoadLable; }
  const std::shared_ptr<platform::ui::label>& roadNameLabel() const { return m_roadNameLabel; }
  const std::shared_ptr<platform::ui::label>& remainTimeLabel() const { return m_remainTimeLabel; }
  const std::shared_ptr<platform::ui::label>& remainDisLabel() const { return m_remainDisLabel; }
  const std::shared_ptr<platform::ui::label>& remainTimeTipLabel() const { return m_remainTimeTipLabel; }
  const std::shared_ptr<platform::ui::label>& remainDisTipLabel() const { return m_remainDisTipLabel; }
  const std::shared_ptr<platform::ui::button>& turnIconButton() const { return m_turnIconButton; }
  const std::shared_ptr<platform::ui::button>& continueButton() const { return m_continueButton; }

  // The number of theme changes applied (a repeated value applies none).
  int themeChanges() const { return m_themeChanges; }

 private:
  void showNaviInfo(const VexaNaviInfo& info);
  void showDefaults();
  void turnIconButtonClicked();
  void continueButtonClicked();

  bool m_isLandscape = false;
  std::int64_t m_status = 0;
  std::int64_t m_themeColor = 0;
  int m_themeChanges = 0;
  std::optional<VexaNaviInfo> m_curNaviInfo;
  std::weak_ptr<VexaNaviTopIndicatorViewDelegate> m_delegate;

  std::shared_ptr<platform::ui::image_view> m_backgroundImageView;
  std::shared_ptr<platform::ui::image_view> m_turnIconImageView;
  platform::ui::view::ptr m_splitView;
  std::shared_ptr<platform::ui::label> m_turnRemainLabel;
  std::shared_ptr<platform::ui::label> m_fromRoadLable;
  std::shared_ptr<platform::ui::label> m_roadNameLabel;
  std::shared_ptr<platform::ui::label> m_remainTimeLabel;
  std::shared_ptr<platform::ui::label> m_remainDisLabel;
  std::shared_ptr<platform::ui::label> m_remainTimeTipLabel;
  std::shared_ptr<platform::ui::label> m_remainDisTipLabel;
  std::shared_ptr<platform::ui::button> m_turnIconButton;
  std::shared_ptr<platform::ui::button> m_continueButton;
};
