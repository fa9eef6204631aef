#pragma once
// The user-location annotation model that the map view shows, and the
// circle overlay of its accuracy.
//
// The model's fields and the datum shift of a satellite fix; the accuracy
// circle is a QVCircle (qv_overlay_models.hpp).
//
// Main thread only.
//
// Ownership: owned by the map view and handed out shared for reading.

#include <optional>
#include <string>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_annotation_view.hpp"
#include "mapkit/overlay/qv_overlay_view.hpp"
#include "platform/location/location.hpp"

class QVUserLocation : public QVAnnotation {
 public:
  std::string title() const override { return m_title; }
  void setTitle(std::string t) {
    m_title = std::move(t);
    didChangeValueForKey("title");
  }
  std::string subtitle() const override { return m_subtitle; }
  void setSubtitle(std::string s) {
    m_subtitle = std::move(s);
    didChangeValueForKey("subtitle");
  }
  const std::optional<platform::location::fix>& location() const { return m_location; }
  void setLocation(std::optional<platform::location::fix> l) {
    m_location = std::move(l);
    didChangeValueForKey("location");
  }
  const std::optional<platform::location::heading>& heading() const { return m_heading; }
  void setHeading(std::optional<platform::location::heading> h) {
    m_heading = std::move(h);
    didChangeValueForKey("heading");
  }
  CLLocationCoordinate2D coordinate() const override { return m_coordinate; }
  bool respondsToSetCoordinate() const override { return true; }
  void setCoordinate(CLLocationCoordinate2D c) override {
    m_coordinate = c;
    didChangeValueForKey("coordinate");
  }
  bool updating() const { return m_updating; }
  void setUpdating(bool u) {
    m_updating = u;
    didChangeValueForKey("updating");
  }

  // A satellite coordinate shifted into the map's datum; the input when the
  // result is not a valid coordinate.
  static CLLocationCoordinate2D offsetCoordinate(CLLocationCoordinate2D c) { return QVCoordinateConvert(c, 6); }

 private:
  std::string m_title;
  std::string m_subtitle;
  std::optional<platform::location::fix> m_location;
  std::optional<platform::location::heading> m_heading;
  CLLocationCoordinate2D m_coordinate;
  bool m_updating = false;
};
