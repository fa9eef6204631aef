#pragma once
// The head-up display: white graphics and text on black, drawn upside down
// by default to be read as a reflection in a windscreen. It shows the next
// turn with the distance to it, the road to turn into, what remains of the
// route and a speed-limit badge, all drawn in one pass in a design space of
// 480 × 320 points (landscape) or 320 × 480 (portrait) whose positions (not
// sizes) scale to the view. A tap shows or hides a bar at the bottom with a
// back button and the mirror switch. Main thread only.
//
// Ownership: owned by its controller; the bottom view's delegate is a plain pointer its owner clears, the HUD's weak.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/ui/vexa_navi_canvas.hpp"
#include "navi/ui/vexa_navi_view_updates.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/gestures.hpp"

class VexaNaviHUDBottomView;

class VexaNaviHUDBottomViewDelegate {
 public:
  virtual ~VexaNaviHUDBottomViewDelegate() = default;
  virtual void VexaNaviHUDBottomViewCloseButtonTapped(VexaNaviHUDBottomView&) {}
  virtual void VexaNaviHUDBottomViewMirrorSwitchValueChanged(VexaNaviHUDBottomView&, bool /*on*/) {}
};

// The bar: back button at the left, "镜像:" and the mirror switch at the
// right. Its delegate (the display that owns it) is not owned.
class VexaNaviHUDBottomView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviHUDBottomView> make(const rect& frame);
  explicit VexaNaviHUDBottomView(const rect& frame);

  bool isMirror() const { return m_isMirror; }
  // Sets the switch (without animation) when the value changes.
  void setIsMirror(bool mirror);
  VexaNaviHUDBottomViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(VexaNaviHUDBottomViewDelegate* d) { m_delegate = d; }
  void layout_subviews() override;

  const std::shared_ptr<platform::ui::button>& backButton() const { return m_backButton; }
  const std::shared_ptr<platform::ui::switch_control>& mirrorSwitch() const { return m_switch; }
  const std::shared_ptr<platform::ui::label>& switchLabel() const { return m_label; }

 private:
  void createHUDBottonView();

  bool m_isMirror = false;
  VexaNaviHUDBottomViewDelegate* m_delegate = nullptr;
  std::shared_ptr<platform::ui::button> m_backButton;
  std::shared_ptr<platform::ui::switch_control> m_switch;
  std::shared_ptr<platform::ui::label> m_label;
};

class VexaNaviHUDViewDelegate {
 public:
  virtual ~VexaNaviHUDViewDelegate() = default;
  virtual void VexaNaviHUDViewCloseButtonClicked() {}
};

class VexaNaviHUDView : public platform::ui::view,
                        public VexaNaviHUDViewUpdates,
                        public VexaNaviHUDBottomViewDelegate,
                        public platform::ui::gesture_recognizer_delegate {
 public:
  using rect = platform::ui::rect;
  // Nothing when the navigation resource bundle is missing.
  static std::shared_ptr<VexaNaviHUDView> make(const rect& frame);
  explicit VexaNaviHUDView(const rect& frame);
  ~VexaNaviHUDView() override;

  // ---- guidance (each redraws the whole view) ----
  void updateHUDViewWithNaviInfo(const VexaNaviInfo& info) override;
  void updateHUDWithRoadName(const std::string& name) override;
  void updateHUDViewWithIconType(std::int32_t iconType, std::int32_t remainDistance) override;
  void updateHUDViewWithRemainDistance(std::int32_t metres, std::int32_t seconds) override;
  void resetHUDView() override;
  void updateHUDViewWithIconType64(std::int64_t iconType, std::int64_t remainDistance);
  void updateHUDViewWithRemainDistance64(std::int64_t metres, std::int64_t seconds);
  void HUDViewShowSpeedViewWithSpeed(std::int64_t speed);
  void HUDViewHideSpeedView() override;

  // ---- options ----
  bool isMirror() const { return m_isMirror; }
  void setIsMirror(bool mirror);
  bool showRemainDistance() const { return m_showRemainDistance; }
  void setShowRemainDistance(bool show);
  bool showRemainTime() const { return m_showRemainTime; }
  void setShowRemainTime(bool show);
  bool isLandscape() const { return m_isLandscape; }
  // Stored only: the layout pass that follows redraws.
  void setIsLandscape(bool landscape) { m_isLandscape = landscape; }
  bool isShowBottomView() const { return m_isShowBottomView; }
  void setIsShowBottomView(bool show);
  void setDelegate(const std::shared_ptr<VexaNaviHUDViewDelegate>& d) { m_delegate = d; }
  const std::shared_ptr<VexaNaviHUDBottomView>& bottomView() const { return m_bottomView; }

  // What is shown, as a host reads it.
  const std::optional<std::string>& roadName() const { return m_roadName; }
  const std::optional<std::string>& turnDistanceText() const { return m_turnDistance; }
  const std::optional<std::string>& remainDistanceText() const { return m_remainDistance; }
  const std::optional<std::string>& remainTimeText() const { return m_remainTime; }
  const std::string& speedText() const { return m_speed; }
  bool showSpeed() const { return m_showSpeed; }
  const platform::graphics::picture::ptr& turnIcon() const { return m_turnIcon; }
  const std::shared_ptr<platform::ui::tap_gesture_recognizer>& singleTapRecognizer() const { return m_tap; }

  // ---- bar and touch ----
  void VexaNaviHUDBottomViewCloseButtonTapped(VexaNaviHUDBottomView& bar) override;
  void VexaNaviHUDBottomViewMirrorSwitchValueChanged(VexaNaviHUDBottomView& bar, bool on) override;
  bool should_receive_touch(platform::ui::gesture_recognizer& r, const platform::ui::touch& t) override;
  void handleSingleTapGes();

  void layout_subviews() override;
  void draw_rect(platform::graphics::context& c, const rect& dirty) override;
  // The display's drawing of `d`, onto any canvas.
  void drawHUD(navi::ui::VexaNaviCanvas& canvas, const rect& d);

 private:
  void build();
  void drawGraphics(navi::ui::VexaNaviCanvas& canvas, const rect& d);
  void drawTexts(navi::ui::VexaNaviCanvas& canvas, const rect& d);

  std::optional<std::string> m_roadName;
  platform::graphics::picture::ptr m_turnIcon;
  std::optional<std::string> m_turnDistance;
  platform::graphics::picture::ptr m_remainDistanceIcon;
  std::optional<std::string> m_remainDistance;
  platform::graphics::picture::ptr m_remainTimeIcon;
  std::optional<std::string> m_remainTime;
  platform::graphics::picture::ptr m_speedIcon;
  std::string m_speed;
  bool m_showSpeed = false;
  platform::graphics::font m_remainFont = platform::graphics::font::system(22);
  platform::graphics::font m_turnFont = platform::graphics::font::system(60);
  platform::graphics::font m_roadNameFont = platform::graphics::font::system(24);
  platform::graphics::font m_speedFont = platform::graphics::font::bold_system(38);
  platform::graphics::picture::ptr m_logo;

  bool m_isMirror = false;
  bool m_showRemainDistance = true;
  bool m_showRemainTime = true;
  bool m_isLandscape = false;
  bool m_isShowBottomView = false;
  std::weak_ptr<VexaNaviHUDViewDelegate> m_delegate;
  std::shared_ptr<VexaNaviHUDBottomView> m_bottomView;
  std::shared_ptr<platform::ui::tap_gesture_recognizer> m_tap;
};
