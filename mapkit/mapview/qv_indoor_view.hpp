#pragma once
// The indoor floor picker of the map view and the values that describe a
// building and its floors to the map view's users.
//
// QVIndoorView is a small picker in the map view's lower right corner: one
// column of rows (the floors' short names) in a white rounded box, three
// slots high, the chosen row marked by the selection image above the picker:
// in the middle slot, or in the top or bottom one at the top or lowest floor,
// so that every slot shows a floor. A building of more floors than slots
// shows a small grey chevron at the box's top edge while floors lie above
// the top slot and at its bottom edge while floors lie below: the picker
// scrolls. Choosing a
// row makes it the info's active row and tells the delegate, which makes
// that floor active in the engine. The info object is shared with the map
// view; its lock guards the row count and the choice against a replacement.
//
// Main thread only.
//
// Ownership: the picker is owned by the map view and shares the info it is given; its delegate is not owned.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/controls.hpp"
#include "platform/ui/view.hpp"

struct QVIndoorFloorInfo {
  std::string floorName;  // short name, shown in the picker
  std::string floorNona;  // long name
  int floorIndex = 0;     // floor number, negative below ground
  bool isPark = false;
};

struct QVIndoorInfo {
  std::string name_cn;
  std::string name_en;
  std::string poiid;
  std::string building_type;
  std::vector<QVIndoorFloorInfo> floorInfo;  // the picker's rows, in row order
  int activeFloorIndex = 0;  // a row of floorInfo, not a floor number
  int numberOfFloor = 0;
  int numberOfParkFloor = 0;
  // Held while the rows are counted or the choice is written.
  mutable std::recursive_mutex lock;

  QVIndoorInfo() = default;
  QVIndoorInfo(const QVIndoorInfo& o) { *this = o; }
  QVIndoorInfo& operator=(const QVIndoorInfo& o);
  // The active row when it is a row of floorInfo: an index out of range
  // gives row 0, or none for an empty list.
  const QVIndoorFloorInfo* activeFloor() const;
};

class QVIndoorView;

class QVIndoorViewDelegate {
 public:
  virtual ~QVIndoorViewDelegate() = default;
  virtual void didQVIndoorValueChangedWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& /*info*/) {}
};

class QVIndoorView : public platform::ui::view {
 public:
  // The row size without a selection image.
  static constexpr double kRowWidth = 40, kRowHeight = 108;

  // Built at the frame's origin: the width of a row, three rows high.
  static std::shared_ptr<QVIndoorView> initWithInfo(std::shared_ptr<QVIndoorInfo> info, platform::ui::rect frame);
  using platform::ui::view::view;

  const std::shared_ptr<QVIndoorInfo>& indoorInfo() const { return m_info; }
  // Shows another building: reloads the rows and selects the info's active
  // row (row 0 when it is out of range) without telling the delegate.
  void setIndoorInfo(std::shared_ptr<QVIndoorInfo> info);

  // Hidden while any of the four flags is set: the user switched indoor
  // maps off (isHide), no active building (internalHide), a map type other
  // than the standard one, 3D buildings off.
  bool isHide() const { return m_isHide; }
  void setIsHide(bool h);
  bool internalHide() const { return m_internalHide; }
  void setInternalHide(bool h);
  bool internalHideOfMapType() const { return m_hideOfMapType; }
  void setInternalHideOfMapType(bool h);
  bool internalHideOfShowsBuildings() const { return m_hideOfShowsBuildings; }
  void setInternalHideOfShowsBuildings(bool h);

  QVIndoorViewDelegate* delegate() const { return m_delegate; }
  void setDelegate(QVIndoorViewDelegate* d) { m_delegate = d; }  // not owned

  // The picker's data source and delegate.
  int numberOfComponentsInPickerView() const { return 1; }
  int pickerViewNumberOfRowsInComponent(int component) const;
  double pickerViewWidthForComponent(int /*component*/) const { return m_rowWidth; }
  double pickerViewRowHeightForComponent(int /*component*/) const { return m_rowHeight; }
  platform::ui::view::ptr pickerViewViewForRow(int row, int component, platform::ui::view::ptr reusing);
  void pickerViewDidSelectRow(int row, int component);

  // Puts the chosen row on the slot that leaves no slot empty (see the .cpp).
  void layout_subviews() override;

  const std::shared_ptr<platform::ui::picker_view>& pickerView() const { return m_picker; }
  const std::shared_ptr<platform::ui::image_view>& selectionView() const { return m_selection; }
  double rowWidth() const { return m_rowWidth; }
  double rowHeight() const { return m_rowHeight; }
  // The chevrons that show more floors above and below the slots (hidden
  // while there are none).
  const std::shared_ptr<platform::ui::view>& moreAboveView() const { return m_moreAbove; }
  const std::shared_ptr<platform::ui::view>& moreBelowView() const { return m_moreBelow; }

 private:
  void UpdateHidden();

  std::shared_ptr<QVIndoorInfo> m_info;
  std::shared_ptr<platform::ui::picker_view> m_picker;
  std::shared_ptr<platform::ui::image_view> m_selection;
  std::shared_ptr<platform::ui::view> m_moreAbove, m_moreBelow;
  double m_rowWidth = kRowWidth, m_rowHeight = kRowHeight;
  bool m_isHide = false;
  bool m_internalHide = false;
  bool m_hideOfMapType = false;
  bool m_hideOfShowsBuildings = false;
  QVIndoorViewDelegate* m_delegate = nullptr;
};
