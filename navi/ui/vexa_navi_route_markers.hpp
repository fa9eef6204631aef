#pragma once
// The markers of the navigation map: the car, the start of the route, its
// way points, its end and the traffic cameras ahead. Each kind is a small
// annotation model and an annotation view with its default picture.
//
// The car glides: its view's layer keeps the car's position as a map point
// (custom keys "mapPointX" and "mapPointY"); a change of either animates from
// what is on screen over 0.25 s, and every frame of that animation places the
// layer at the screen point of the map point shown, so the car keeps to its
// geographic track while the map itself moves. A layer that shows 0.0 on the
// changed axis (a new one) jumps at once. The car picture and the compass
// ring turn to the angles the navigation view writes into the car model, in
// 0.2 s or at once.
//
// The car view reaches its map view through a weak reference that the
// navigation view gives it when the map asks for the view, never through the
// view tree. Main thread only.
//
// Ownership: annotations and views are shared with the map view; the map view is held weakly.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_annotation_view.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/layer.hpp"

class QVMapView;

// ---- models ----

// A marker that holds nothing but a settable coordinate.
class VexaNaviPointAnnotationBase : public QVAnnotation {
 public:
  VexaNaviPointAnnotationBase() = default;
  explicit VexaNaviPointAnnotationBase(CLLocationCoordinate2D c) : m_coordinate(c) {}
  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  // Tells the annotation's observers (its view follows).
  void setCoordinate(CLLocationCoordinate2D c) override {
    m_coordinate = c;
    didChangeValueForKey("coordinate");
  }

 protected:
  // The coordinate changed without telling the observers.
  void storeCoordinate(CLLocationCoordinate2D c) { m_coordinate = c; }

 private:
  CLLocationCoordinate2D m_coordinate;
};

class VexaNaviStartPointAnnotation : public VexaNaviPointAnnotationBase {
 public:
  using VexaNaviPointAnnotationBase::VexaNaviPointAnnotationBase;
  static std::shared_ptr<VexaNaviStartPointAnnotation> initWithCoordinate(CLLocationCoordinate2D c) {
    return std::make_shared<VexaNaviStartPointAnnotation>(c);
  }
};

class VexaNaviWayPointAnnotation : public VexaNaviPointAnnotationBase {
 public:
  using VexaNaviPointAnnotationBase::VexaNaviPointAnnotationBase;
  static std::shared_ptr<VexaNaviWayPointAnnotation> initWithCoordinate(CLLocationCoordinate2D c) {
    return std::make_shared<VexaNaviWayPointAnnotation>(c);
  }
};

class VexaNaviEndPointAnnotation : public VexaNaviPointAnnotationBase {
 public:
  using VexaNaviPointAnnotationBase::VexaNaviPointAnnotationBase;
  static std::shared_ptr<VexaNaviEndPointAnnotation> initWithCoordinate(CLLocationCoordinate2D c) {
    return std::make_shared<VexaNaviEndPointAnnotation>(c);
  }
};

class VexaNaviCameraAnnotation : public VexaNaviPointAnnotationBase {
 public:
  using VexaNaviPointAnnotationBase::VexaNaviPointAnnotationBase;
  static std::shared_ptr<VexaNaviCameraAnnotation> init() { return std::make_shared<VexaNaviCameraAnnotation>(); }
};

// The car: where it is, and the angles (degrees, clockwise on screen) by
// which its picture and its compass ring are turned.
class VexaNaviCarAnnotation : public VexaNaviPointAnnotationBase {
 public:
  VexaNaviCarAnnotation() = default;
  explicit VexaNaviCarAnnotation(CLLocationCoordinate2D c) : VexaNaviPointAnnotationBase(c) {}
  static std::shared_ptr<VexaNaviCarAnnotation> init() { return std::make_shared<VexaNaviCarAnnotation>(); }
  static std::shared_ptr<VexaNaviCarAnnotation> initWithCoordinate(CLLocationCoordinate2D c) {
    return std::make_shared<VexaNaviCarAnnotation>(c);
  }

  // Tells the coordinate observers below after the change (not the
  // annotation's own observers: the car's view glides by itself).
  void setCoordinate(CLLocationCoordinate2D c) override;
  double carDirection() const { return m_carDirection; }
  void setCarDirection(double d) { m_carDirection = d; }
  double compassDirection() const { return m_compassDirection; }
  void setCompassDirection(double d) { m_compassDirection = d; }
  bool showCompass() const { return m_showCompass; }
  void setShowCompass(bool s) { m_showCompass = s; }

  // Observation of the coordinate: `observer` runs after every change while
  // `owner` lives. Main thread only.
  void addCoordinateObserver(std::weak_ptr<void> owner, std::function<void(const VexaNaviCarAnnotation&)> observer);

 private:
  double m_carDirection = 0;
  double m_compassDirection = 0;
  bool m_showCompass = true;
  struct Observer {
    std::weak_ptr<void> owner;
    std::function<void(const VexaNaviCarAnnotation&)> call;
  };
  std::vector<Observer> m_observers;
};

// ---- the car's layer ----

class VexaNaviCarAnnotationLayer : public platform::ui::layer {
 public:
  static constexpr double kGlideDuration = 0.25;

  // The model values (0 before the first set).
  double mapPointX() const;
  double mapPointY() const;
  // Each runs the key's implicit action: a glide from the value on screen,
  // none while that is 0.0. Non-finite values are refused.
  void setMapPointX(double x) { setMapPoint("mapPointX", x); }
  void setMapPointY(double y) { setMapPoint("mapPointY", y); }

  const std::weak_ptr<QVMapView>& mapView() const { return m_mapView; }
  void setMapView(std::weak_ptr<QVMapView> map) { m_mapView = std::move(map); }

  std::shared_ptr<platform::ui::animation> action_for_key(const std::string& key) override;
  bool needs_display_for_key(const std::string& key) const override;
  // Places its superlayer (else itself) at the screen point of the map
  // point on screen now.
  void display() override;

  // How often display() placed the layer (benchmarks and tests).
  int placements() const { return m_placements; }

 private:
  void setMapPoint(const char* key, double v);
  std::weak_ptr<QVMapView> m_mapView;
  // The on-screen value of the key being set, read before the change.
  double m_shownBefore = 0;
  int m_placements = 0;
};

// ---- views ----

// A point marker's picture: the view takes the picture's size (or fixed
// bounds set after it) and draws it scaled into its bounds.
class VexaNaviPointAnnotationViewBase : public QVAnnotationView {
 public:
  VexaNaviPointAnnotationViewBase(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier);
  const platform::graphics::picture::ptr& image() const { return m_image; }
  // The base picture setter: the view becomes as large as the picture.
  void baseSetImage(platform::graphics::picture::ptr p);
  // What the navigation view hands every marker of this kind (none for no
  // host picture); each kind answers with its default.
  virtual void setImage(platform::graphics::picture::ptr p) { baseSetImage(std::move(p)); }
  void draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) override;

 private:
  platform::graphics::picture::ptr m_image;
};

class VexaNaviStartPointAnnotationView : public VexaNaviPointAnnotationViewBase {
 public:
  using VexaNaviPointAnnotationViewBase::VexaNaviPointAnnotationViewBase;
  static std::shared_ptr<VexaNaviStartPointAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                              std::string id) {
    return std::make_shared<VexaNaviStartPointAnnotationView>(std::move(a), std::move(id));
  }
};

// No picture: "default_navi_route_waypoint" in 35 x 45 points, its tip on
// the point (centre offset (0, -18)); a picture: that one, centred.
class VexaNaviWayPointAnnotationView : public VexaNaviPointAnnotationViewBase {
 public:
  using VexaNaviPointAnnotationViewBase::VexaNaviPointAnnotationViewBase;
  static std::shared_ptr<VexaNaviWayPointAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                            std::string id) {
    return std::make_shared<VexaNaviWayPointAnnotationView>(std::move(a), std::move(id));
  }
  void setImage(platform::graphics::picture::ptr p) override;
};

// As the way point, with "default_navi_route_endpoint".
class VexaNaviEndPointAnnotationView : public VexaNaviPointAnnotationViewBase {
 public:
  using VexaNaviPointAnnotationViewBase::VexaNaviPointAnnotationViewBase;
  static std::shared_ptr<VexaNaviEndPointAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                            std::string id) {
    return std::make_shared<VexaNaviEndPointAnnotationView>(std::move(a), std::move(id));
  }
  void setImage(platform::graphics::picture::ptr p) override;
};

// No picture: "default_navi_route_camera" in 22 x 22 points; a picture: at
// its own size (the centre offset is left as it is).
class VexaNaviCameraAnnotationView : public VexaNaviPointAnnotationViewBase {
 public:
  using VexaNaviPointAnnotationViewBase::VexaNaviPointAnnotationViewBase;
  static std::shared_ptr<VexaNaviCameraAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                          std::string id) {
    return std::make_shared<VexaNaviCameraAnnotationView>(std::move(a), std::move(id));
  }
  void setImage(platform::graphics::picture::ptr p) override;
};

// The car: a 60 x 60 car picture and, above it, the compass ring at its own
// size, both centred on the view's (empty) bounds, that is on the car.
class VexaNaviCarAnnotationView : public QVAnnotationView {
 public:
  static constexpr float kRotateDuration = 0.2f;

  VexaNaviCarAnnotationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier);
  // Starts observing the car model's coordinate and places its layer at it.
  static std::shared_ptr<VexaNaviCarAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                       std::string reuseIdentifier);
  // The gliding layer: an empty sublayer of the view's layer that places
  // the view's layer (the annotation view makes its own layer as it is
  // built, before a subclass could choose the layer's kind).
  VexaNaviCarAnnotationLayer& carLayer() { return *m_carLayer; }

  // Turns the car picture to the model's carDirection and, when the model
  // shows its compass, the ring to compassDirection; in 0.2 s (linear) or at
  // once. The ring is hidden while the model's showCompass is off (its
  // angle is then left as it was).
  void updateRotateDegreeAnimated(bool animated);
  // The map the car is placed on (weak).
  const std::weak_ptr<QVMapView>& mapView() const { return m_mapView; }
  void setMapView(std::weak_ptr<QVMapView> map);
  // The car model's coordinate moved: the layer glides to it.
  void observeCoordinate(const VexaNaviCarAnnotation& car);

  static double normalizeDegree(double degree);

  const std::shared_ptr<platform::ui::image_view>& carImageView() const { return m_carImageView; }
  const std::shared_ptr<platform::ui::image_view>& compassImageView() const { return m_compassImageView; }

 private:
  void createCarAnnotationView();
  std::weak_ptr<QVMapView> m_mapView;
  std::shared_ptr<VexaNaviCarAnnotationLayer> m_carLayer = std::make_shared<VexaNaviCarAnnotationLayer>();
  std::shared_ptr<platform::ui::image_view> m_carImageView;
  std::shared_ptr<platform::ui::image_view> m_compassImageView;
};
