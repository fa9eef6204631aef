#pragma once
// The user-location annotation model that the map view shows, and the
// circle overlay of its accuracy.
//
// Minimal module: the model's fields and the datum shift of a satellite
// fix; the views, the pulse and the tracking are not built yet.
//
// Main thread only.

#include <optional>
#include <string>

#include "mapkit/mapview/qv_geometry.hpp"
#include "platform/location/location.hpp"

class QVCircle {
 public:
  CLLocationCoordinate2D coordinate() const { return m_coordinate; }
  void setCoordinate(CLLocationCoordinate2D c) { m_coordinate = c; }
  double radius() const { return m_radius; }
  void setRadius(double metres) { m_radius = metres; }

 private:
  CLLocationCoordinate2D m_coordinate;
  double m_radius = 0;
};

class QVUserLocation {
 public:
  const std::string& title() const { return m_title; }
  void setTitle(std::string t) { m_title = std::move(t); }
  const std::optional<platform::location::fix>& location() const { return m_location; }
  void setLocation(std::optional<platform::location::fix> l) { m_location = std::move(l); }
  const std::optional<platform::location::heading>& heading() const { return m_heading; }
  void setHeading(std::optional<platform::location::heading> h) { m_heading = std::move(h); }
  CLLocationCoordinate2D coordinate() const { return m_coordinate; }
  void setCoordinate(CLLocationCoordinate2D c) { m_coordinate = c; }
  bool updating() const { return m_updating; }
  void setUpdating(bool u) { m_updating = u; }

  // A satellite coordinate shifted into the map's datum; the input when the
  // result is not a valid coordinate.
  static CLLocationCoordinate2D offsetCoordinate(CLLocationCoordinate2D c) { return QVCoordinateConvert(c, 6); }

 private:
  std::string m_title;
  std::optional<platform::location::fix> m_location;
  std::optional<platform::location::heading> m_heading;
  CLLocationCoordinate2D m_coordinate;
  bool m_updating = false;
};
