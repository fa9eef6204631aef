#pragma once
// The compass of the map view: a 36 x 36-point dark disc with sixteen white
// ticks, a red arrow and the north mark "北", turned against the map's
// rotation so the arrow keeps pointing north; a tap tells the delegate. A
// host image may stand in for the drawn compass (it turns the same way).
//
// Layers: the rotation layer holds the base layer (disc, ticks, arrow and
// mark on shape and text layers) or the image layer.
//
// Bad images: an image without pixels counts as none; one larger than 128
// points a side is shown scaled down to fit 128 points.
//
// Main thread only.
//
// Ownership: owned by the map view; the host's image is shared; the delegate is not owned (the map view clears it).

#include <memory>
#include <string>

#include "platform/graphics/color.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/ui/drawn_layers.hpp"
#include "platform/ui/gestures.hpp"
#include "platform/ui/view.hpp"

class QVCompassView;

class QVCompassViewDelegate {
 public:
  virtual ~QVCompassViewDelegate() = default;
  virtual void didCompassViewTapped() {}
};

class QVCompassView : public platform::ui::view {
 public:
  static constexpr double kSide = 36;
  static constexpr double kMaxImageSide = 128;
  static std::shared_ptr<QVCompassView> compassViewWithDegree(double degree);
  explicit QVCompassView(const platform::ui::rect& frame);

  double degree() const { return m_degree; }
  void setDegree(double degree) { setDegree(degree, false, 0); }
  // The rotation layer turns by -degree; nothing within 1e-6 of the current.
  void setDegree(double degree, bool animated, double duration);
  // The top-left corner at (x, y) in the superview.
  void updateOrigin(platform::ui::point origin);
  const platform::graphics::picture::ptr& image() const { return m_image; }
  void setImage(platform::graphics::picture::ptr image);
  QVCompassViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVCompassViewDelegate* d) { m_delegate = d; }  // not owned
  // How many rotation transactions ran (a repeated degree starts none).
  int rotationTransactions() const { return m_rotations; }
  const std::shared_ptr<platform::ui::tap_gesture_recognizer>& tapRecognizer() const { return m_tap; }
  const platform::ui::layer::ptr& rotationLayer() const { return m_rotationLayer; }

  double tickSpacing = 22.5;
  platform::graphics::color discColor, tickColor, arrowColor;
  std::string northMark = "北";
  double fontSize = 11;

 private:
  void buildBaseLayer();
  void buildTicks();
  void buildArrow();
  void buildNorthMark();

  float m_degree = 0;
  platform::ui::layer::ptr m_baseLayer;
  platform::ui::layer::ptr m_rotationLayer;
  platform::ui::layer::ptr m_imageLayer;
  platform::graphics::picture::ptr m_image;
  QVCompassViewDelegate* m_delegate = nullptr;
  std::shared_ptr<platform::ui::tap_gesture_recognizer> m_tap;
  int m_rotations = 0;
};
