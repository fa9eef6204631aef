#pragma once
// QVTouchPoi: a map POI under the user's finger, as the engine's POI hit test
// names it (its shown name, its position and its identifier), and the
// reading of the engine's hit records into these values.
//
// The records are outside bytes as far as the map view is concerned: a name
// is read for at most 64 code units whatever its length byte says, the
// identifier within its 20 bytes even without a terminator, and a count of
// 0 or less gives nothing.
//
// Ownership: shared values the map view hands to the delegate; the host may keep them.

#include <memory>
#include <string>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"

struct vx_mappoi_struct;

class QVTouchPoi {
 public:
  using ptr = std::shared_ptr<QVTouchPoi>;
  QVTouchPoi(std::string name, CLLocationCoordinate2D coordinate, std::string uid);
  static ptr poiWithName(const std::string& name, CLLocationCoordinate2D coordinate, const std::string& uid);

  const std::string& name() const { return m_name; }  // UTF-8
  CLLocationCoordinate2D coordinate() const { return m_coordinate; }
  const std::string& uid() const { return m_uid; }

 private:
  std::string m_name;
  CLLocationCoordinate2D m_coordinate;
  std::string m_uid;
};

// One QVTouchPoi per record, in record order; empty for no records or a
// count of 0 or less.
std::vector<QVTouchPoi::ptr> QVTouchPoisFromRecords(const vx_mappoi_struct* records, int count);
// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string QVTouchPoiNameFromUtf16(const std::uint16_t* units, int length);
