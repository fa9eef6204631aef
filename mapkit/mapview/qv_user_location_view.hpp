#pragma once
// The views of the user's position. QVUserLocationView is the annotation
// view of the user location when the host gives none: a 25-pt white disc
// with a soft shadow and a 12.5-pt blue dot (24, 137, 234) that pulses
// (opacity 0.85 to 1, scale 1 to 1.5, 1.5 s each way, for ever).
// QVAngleIndicator is the heading fan under it: a blue triangle with its apex
// at the centre of a 2r x 2r view and its corners on the circle of radius r,
// `angle` degrees apart about the upward vertical, fading from alpha 0.7 at
// the apex to nothing at the corners' height.
//
// Both are built from layers only. Main thread only.
//
// Ownership: views owned by the annotation floor; the annotation is shared with the map view, layers are their own.

#include <memory>

#include "mapkit/overlay/qv_annotation_view.hpp"
#include "mapkit/overlay/qv_user_location.hpp"
#include "platform/graphics/color.hpp"
#include "platform/ui/animation.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/drawn_layers.hpp"
#include "platform/ui/layer.hpp"
#include "platform/ui/view.hpp"

// The blue of the dot and the fan.
platform::graphics::color QVUserLocationBlue(double alpha = 1);

class QVUserLocationView : public QVAnnotationView {
 public:
  QVUserLocationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier);
  static std::shared_ptr<QVUserLocationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                std::string reuseIdentifier);
  // The pulse: an endless group of opacity and scale, `duration` each way.
  static std::shared_ptr<platform::ui::animation_group> getInnerAnimationWithDuration(double duration);
  QVUserLocation* userLocation() const { return dynamic_cast<QVUserLocation*>(annotation().get()); }

  const platform::ui::layer::ptr& baseLayer() const { return m_baseLayer; }
  const platform::ui::layer::ptr& innerBaseLayer() const { return m_innerBaseLayer; }
  const platform::ui::layer::ptr& innerCircleLayer() const { return m_innerCircleLayer; }
  double baseDiameter() const { return m_baseDiameter; }
  double innerDiameter() const { return m_innerDiameter; }

 private:
  void initAttributes();
  void initLayers();

  platform::ui::layer::ptr m_baseLayer, m_innerCircleLayer, m_innerBaseLayer;
  platform::graphics::color m_baseColor, m_innerColor;
  double m_baseDiameter = 0, m_innerDiameter = 0;
  bool m_allowInnerPulse = false;
};

class QVAngleIndicator : public platform::ui::view {
 public:
  explicit QVAngleIndicator(double radius);
  static std::shared_ptr<QVAngleIndicator> initWithRadius(double r) { return std::make_shared<QVAngleIndicator>(r); }

  double radius() const { return m_radius; }
  double angle() const { return m_angle; }
  // Stored as its absolute value; changes under 1e-5 degrees (and values
  // that are not numbers) are ignored.
  void setAngle(double a);
  // Rebuilds the fan for the stored angle.
  void updateAngle();
  platform::graphics::picture::ptr overlapImage() const;
  // The image view takes the image's size and stays centred.
  void setOverlapImage(platform::graphics::picture::ptr image);

  const std::shared_ptr<platform::ui::gradient_layer>& gradientLayer() const { return m_gradientLayer; }
  const std::shared_ptr<platform::ui::shape_layer>& shapeLayer() const { return m_shapeLayer; }
  const std::shared_ptr<platform::ui::shape_layer>& maskLayer() const { return m_maskLayer; }
  const std::shared_ptr<platform::ui::image_view>& overlapImageView() const { return m_overlapImageView; }

 private:
  double m_radius = 0;
  std::shared_ptr<platform::ui::gradient_layer> m_gradientLayer;
  std::shared_ptr<platform::ui::shape_layer> m_shapeLayer;
  std::shared_ptr<platform::ui::shape_layer> m_maskLayer;
  std::shared_ptr<platform::ui::image_view> m_overlapImageView;
  double m_angle = 0;
};
