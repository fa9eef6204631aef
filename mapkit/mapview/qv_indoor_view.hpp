#pragma once
// The indoor floor picker of the map view and the building it shows.
//
// Minimal module: the picker keeps its building, its delegate and its hide
// flags; the floor list, the rows and the picking are not built yet.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.hpp"

struct QVIndoorFloorInfo {
  int floorIndex = 0;
  std::string floorName;
};

struct QVIndoorInfo {
  std::string buildingName;
  std::string buildingId;
  std::vector<QVIndoorFloorInfo> floorInfo;
  int activeFloorIndex = 0;
};

class QVIndoorView;

class QVIndoorViewDelegate {
 public:
  virtual ~QVIndoorViewDelegate() = default;
  virtual void indoorViewDidSelectFloor(QVIndoorView&, const QVIndoorFloorInfo&) {}
};

class QVIndoorView : public platform::ui::view {
 public:
  // Made with a building and a zero frame: 40 points wide, 108 high.
  static std::shared_ptr<QVIndoorView> initWithIndoorInfo(const QVIndoorInfo& info);
  using platform::ui::view::view;

  const QVIndoorInfo& indoorInfo() const { return m_info; }
  void setIndoorInfo(const QVIndoorInfo& info) { m_info = info; }
  bool internalHide() const { return m_internalHide; }
  void setInternalHide(bool h) { m_internalHide = h; }
  // Hidden by the map type (not the standard map), by buildings switched
  // off, and explicitly by the host.
  bool internalHideOfMapType() const { return m_hideOfMapType; }
  void setInternalHideOfMapType(bool h) { m_hideOfMapType = h; }
  bool internalHideOfShowsBuildings() const { return m_hideOfShowsBuildings; }
  void setInternalHideOfShowsBuildings(bool h) { m_hideOfShowsBuildings = h; }
  bool isHide() const { return m_isHide; }
  void setIsHide(bool h) { m_isHide = h; }
  QVIndoorViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVIndoorViewDelegate* d) { m_delegate = d; }  // not owned

 private:
  QVIndoorInfo m_info;
  bool m_internalHide = false;
  bool m_hideOfMapType = false;
  bool m_hideOfShowsBuildings = false;
  bool m_isHide = false;
  QVIndoorViewDelegate* m_delegate = nullptr;
};
