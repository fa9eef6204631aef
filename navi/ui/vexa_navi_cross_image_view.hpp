#pragma once
// The junction picture with a compact header that repeats the turn icon, the
// distance to the manoeuvre and the road names: 250 points high in portrait
// (a 60-point header over a 190-point picture), 280 points wide in
// landscape. Main thread only.
//
// Ownership: owned by the navigation view; the junction picture is shared; its delegate is held weakly.

#include <memory>
#include <optional>

#include "navi/api/vexa_navi_info.hpp"
#include "platform/ui/controls.hpp"

class VexaNaviCrossImageViewDelegate {
 public:
  virtual ~VexaNaviCrossImageViewDelegate() = default;
  virtual void VexaNaviCrossImageViewTurnIconClicked() {}
};

class VexaNaviCrossImageView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviCrossImageView> make(const rect& frame);
  explicit VexaNaviCrossImageView(const rect& frame);

  // The picture first, then the snapshot (whose absence empties the picture
  // view again while crossImage keeps the picture).
  void updateCrossImageViewWithCrossImage(const platform::graphics::picture::ptr& image,
                                          const std::optional<VexaNaviInfo>& info);
  const platform::graphics::picture::ptr& crossImage() const { return m_crossImage; }
  void setCrossImage(const platform::graphics::picture::ptr& image);
  // Whether the picture keeps its shape (a vector junction, drawn square by
  // the engine): shown whole at its own aspect, centred on its ground
  // colour (its top-left pixel's) across the picture area. Otherwise (a
  // raster junction, drawn for the view) it fills the area.
  bool crossImageKeepsShape() const { return m_crossImageKeepsShape; }
  void setCrossImageKeepsShape(bool keep);
  const std::optional<VexaNaviInfo>& curNaviInfo() const { return m_curNaviInfo; }
  void setCurNaviInfo(const std::optional<VexaNaviInfo>& info);
  bool isLandscape() const { return m_isLandscape; }
  void setIsLandscape(bool landscape) { m_isLandscape = landscape; }
  void setDelegate(const std::shared_ptr<VexaNaviCrossImageViewDelegate>& d) { m_delegate = d; }

  void layout_subviews() override;
  // The line naming the road being left: "从 … 进入" in landscape, "进入" in
  // portrait.
  void updateTurnRemainLabelText();

  const std::shared_ptr<platform::ui::label>& turnRemainLabel() const { return m_turnRemainLabel; }
  const std::shared_ptr<platform::ui::image_view>& turnIconImageView() const { return m_turnIconImageView; }
  const platform::ui::view::ptr& splitView() const { return m_splitView; }
  const std::shared_ptr<platform::ui::label>& fromRoadLable() const { return m_fromRoadLable; }
  const std::shared_ptr<platform::ui::label>& roadNameLabel() const { return m_roadNameLabel; }
  const std::shared_ptr<platform::ui::button>& turnIconButton() const { return m_turnIconButton; }
  const std::shared_ptr<platform::ui::image_view>& crossImageView() const { return m_crossImageView; }
  // Behind the picture: its ground where a picture that keeps its shape
  // leaves the area uncovered (hidden otherwise).
  const platform::ui::view::ptr& crossImageGroundView() const { return m_crossImageGroundView; }

 private:
  void showDefaults();
  void showEmptyHeader();
  // The picture area of the orientation, and the picture in it.
  platform::ui::rect crossImageArea();
  void placeCrossImage();

  bool m_isLandscape = false;
  platform::graphics::picture::ptr m_crossImage;
  std::optional<VexaNaviInfo> m_curNaviInfo;
  std::weak_ptr<VexaNaviCrossImageViewDelegate> m_delegate;

  std::shared_ptr<platform::ui::label> m_turnRemainLabel;
  std::shared_ptr<platform::ui::image_view> m_turnIconImageView;
  platform::ui::view::ptr m_splitView;
  std::shared_ptr<platform::ui::label> m_fromRoadLable;
  std::shared_ptr<platform::ui::label> m_roadNameLabel;
  std::shared_ptr<platform::ui::button> m_turnIconButton;
  platform::ui::view::ptr m_crossImageGroundView;
  std::shared_ptr<platform::ui::image_view> m_crossImageView;
  bool m_crossImageKeepsShape = false;
};
