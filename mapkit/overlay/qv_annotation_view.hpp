#pragma once
// Annotations and their views. An annotation is a point object of the host
// (`QVAnnotation`); the map view shows it as an annotation view in its
// annotation floor, centred on the screen point of the annotation's
// coordinate plus `centerOffset`. A view finds its map view through the view
// tree (the floor's superview) and reports its selection there.
//
// Minimal module: the annotation, the offsets, the selection and its
// report, placement and the reuse identifier; the plain pin picture. Drag
// states and callouts are not built yet.
//
// Main thread only.

#include <memory>
#include <string>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"
#include "platform/ui/view.hpp"

class QVAnnotationView;

// What an annotation view asks of its map view.
class QVAnnotationViewHost {
 public:
  virtual ~QVAnnotationViewHost() = default;
  virtual platform::ui::point pointForMapPoint(QVMapPoint p) = 0;
  virtual platform::ui::rect annotationVisibleRect() = 0;
  virtual void didSelectAnnotationView(QVAnnotationView&) = 0;
  virtual void didDeselectAnnotationView(QVAnnotationView&) = 0;
};

class QVAnnotationView : public platform::ui::view {
 public:
  using ptr = std::shared_ptr<QVAnnotationView>;
  QVAnnotationView(std::shared_ptr<QVAnnotation> annotation, std::string reuseIdentifier);
  static ptr initWithAnnotation(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier) {
    return std::make_shared<QVAnnotationView>(std::move(a), std::move(reuseIdentifier));
  }

  const std::shared_ptr<QVAnnotation>& annotation() const { return m_annotation; }
  void setAnnotation(std::shared_ptr<QVAnnotation> a) { m_annotation = std::move(a); }
  const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
  platform::ui::point centerOffset() const { return m_centerOffset; }
  void setCenterOffset(platform::ui::point p) { m_centerOffset = p; }
  platform::ui::point calloutOffset() const { return m_calloutOffset; }
  void setCalloutOffset(platform::ui::point p) { m_calloutOffset = p; }
  bool canShowCallout() const { return m_canShowCallout; }
  void setCanShowCallout(bool c) { m_canShowCallout = c; }
  bool isSelected() const { return m_selected; }
  void setSelected(bool s) { setSelected(s, false); }
  // Changes the selection and reports it to the map view (nothing when it
  // does not change).
  virtual void setSelected(bool selected, bool animated);
  // To the screen point of the annotation's coordinate plus centerOffset;
  // nothing without a map view, an annotation or a valid coordinate.
  void updateCenter();
  // The map view this view is shown in (the floor's superview), or null.
  QVAnnotationViewHost* mapView() const;
  // A view taken from the recycler is made fresh again.
  virtual void prepareForReuse() {}

 private:
  std::shared_ptr<QVAnnotation> m_annotation;
  std::string m_reuseIdentifier;
  platform::ui::point m_centerOffset{0, 0};
  platform::ui::point m_calloutOffset{0, 0};
  bool m_canShowCallout = false;
  bool m_selected = false;
};

// A red pin, 18 x 30 points, its tip on the coordinate.
class QVPinAnnotationView : public QVAnnotationView {
 public:
  QVPinAnnotationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier);
  static std::shared_ptr<QVPinAnnotationView> initWithAnnotation(std::shared_ptr<QVAnnotation> a,
                                                                 std::string reuseIdentifier) {
    return std::make_shared<QVPinAnnotationView>(std::move(a), std::move(reuseIdentifier));
  }
  void draw_rect(platform::graphics::context& c, const platform::ui::rect& dirty) override;
};
