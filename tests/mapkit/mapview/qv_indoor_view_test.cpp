/*
 * Checks the indoor floor picker from the engine's record to the map view. The record lists floors
 * bottom up; QVES1Render turns it into a QVIndoorInfo whose rows run top down, and the picker
 * shows those rows in three slots. A tap changes the info's active row and tells the delegate, and
 * the info can be turned back into a record that carries just the chosen floor. The picker's
 * visibility hangs on four separate hide flags, which the map view sets from its settings and the
 * engine's reports. Cases that send touches or look at positions must lay out the views first.
 */
#include "mapkit/mapview/qv_indoor_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mapengine/render/engine/vx_mapengine.hpp"
#include "mapengine/render/indoor/vx_indoor_struct.hpp"
#include "mapkit/mapview/internal/qv_map_view_access.hpp"
#include "mapkit/mapview/qv_es1_render.hpp"
#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/window.hpp"
#include "tests/mapkit/mapview/map_view_test_fixture.hpp"

namespace {

using map_view_test::MapViewTest;
namespace ui = platform::ui;

// Builds an info whose names are rows from the top down. floorIndex counts down to 1, so for F3,
// F2, F1, B1 it is 4, 3, 2, 1 and differs from the row number. The active row is stored unchecked,
// which lets tests pass one that is out of range.
std::shared_ptr<QVIndoorInfo> PickerFloors(std::vector<std::string> names, int active = 0) {
  auto info = std::make_shared<QVIndoorInfo>();
  info->poiid = "76AXYVP";
  int number = static_cast<int>(names.size());
  for (const std::string& n : names) {
    QVIndoorFloorInfo f;
    f.floorName = n;
    f.floorNona = n + " floor";
    f.floorIndex = number--;
    info->floorInfo.push_back(f);
  }
  info->activeFloorIndex = active;
  info->numberOfFloor = static_cast<int>(names.size());
  return info;
}

std::string PickerRowText(QVIndoorView& v, int row) {
  auto label = std::dynamic_pointer_cast<ui::label>(v.pickerView()->view_for_shown_row(row));
  return label ? label->text() : "<none>";
}

// Keeps the active row as it was at the time of the call. The info is shared and changes with
// later taps, so its number is copied; the length of the list also counts the calls.
struct PickerChoices : QVIndoorViewDelegate {
  std::vector<int> rows;
  void didQVIndoorValueChangedWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& info) override {
    rows.push_back(info->activeFloorIndex);
  }
};

class IndoorPicker : public MapViewTest {};

TEST_F(IndoorPicker, RowSizeComesFromTheSelectionImage) {
  // The given size of zero is ignored: the origin is kept, and the size becomes one row wide and
  // three rows high, 40 by 108.
  auto v = QVIndoorView::initWithInfo(nullptr, ui::rect(10, 20, 0, 0));
  ASSERT_NE(v->selectionView(), nullptr);
  EXPECT_DOUBLE_EQ(v->rowWidth(), 40);
  EXPECT_DOUBLE_EQ(v->rowHeight(), 36);
  EXPECT_DOUBLE_EQ(v->frame().x(), 10);
  EXPECT_DOUBLE_EQ(v->frame().y(), 20);
  EXPECT_DOUBLE_EQ(v->frame().width(), 40);
  EXPECT_DOUBLE_EQ(v->frame().height(), 3 * 36);
  // The mark takes no touches itself, so that a tap on its slot is left to the picker.
  EXPECT_FALSE(v->selectionView()->user_interaction_enabled());
  EXPECT_EQ(v->pickerViewNumberOfRowsInComponent(0), 0);
  EXPECT_EQ(v->numberOfComponentsInPickerView(), 1);
  // Without a bundle there is no image: the fixed row size.
  QVResources::sharedResources().setBundlePath("");
  auto plain = QVIndoorView::initWithInfo(nullptr, ui::rect());
  EXPECT_EQ(plain->selectionView(), nullptr);
  EXPECT_DOUBLE_EQ(plain->frame().width(), QVIndoorView::kRowWidth);
  EXPECT_DOUBLE_EQ(plain->frame().height(), 3 * QVIndoorView::kRowHeight);
}

TEST_F(IndoorPicker, ShowsTheInfosRowsAndSelectsItsActiveRowQuietly) {
  auto v = QVIndoorView::initWithInfo(nullptr, ui::rect());
  PickerChoices rec;
  v->setDelegate(&rec);
  // Setting an info selects its row without calling the delegate. Otherwise every report from the
  // engine would look like a choice made by the user.
  v->setIndoorInfo(PickerFloors({"F3", "F2", "F1", "B1"}, 2));
  EXPECT_EQ(v->pickerViewNumberOfRowsInComponent(0), 4);
  EXPECT_EQ(v->pickerView()->selected_row(), 2);
  // With row 2 chosen, rows 1 to 3 fill the three slots, so those are the labels that can be read.
  EXPECT_EQ(PickerRowText(*v, 1), "F2");
  EXPECT_EQ(PickerRowText(*v, 2), "F1");
  EXPECT_EQ(PickerRowText(*v, 3), "B1");
  EXPECT_TRUE(rec.rows.empty());
  // An active row out of range selects row 0.
  v->setIndoorInfo(PickerFloors({"F2", "F1"}, 7));
  EXPECT_EQ(v->pickerView()->selected_row(), 0);
  EXPECT_EQ(PickerRowText(*v, 0), "F2");
  v->setIndoorInfo(PickerFloors({"F2", "F1"}, -1));
  EXPECT_EQ(v->pickerView()->selected_row(), 0);
  // No rows, and a null info, leave an empty picker.
  v->setIndoorInfo(PickerFloors({}));
  EXPECT_EQ(v->pickerViewNumberOfRowsInComponent(0), 0);
  // Without rows the selection is -1, unlike an out-of-range active row, which falls back to 0.
  EXPECT_EQ(v->pickerView()->selected_row(), -1);
  v->setIndoorInfo(nullptr);
  // A null info is replaced by an empty one, so code that reads indoorInfo() after this finds an
  // object.
  ASSERT_NE(v->indoorInfo(), nullptr);
  EXPECT_EQ(v->pickerViewNumberOfRowsInComponent(0), 0);
  EXPECT_TRUE(rec.rows.empty());
}

TEST_F(IndoorPicker, HiddenWhileAnyFlagIsSet) {
  auto v = QVIndoorView::initWithInfo(nullptr, ui::rect());
  EXPECT_FALSE(v->hidden());
  // Masks 1 to 15 are all the combinations with at least one of the four flags set. Mask 5, for
  // example, sets isHide and internalHideOfMapType.
  for (int mask = 1; mask < 16; ++mask) {
    v->setIsHide(mask & 1);
    v->setInternalHide(mask & 2);
    v->setInternalHideOfMapType(mask & 4);
    v->setInternalHideOfShowsBuildings(mask & 8);
    EXPECT_TRUE(v->hidden()) << mask;
  }
  // The loop ends with mask 15, so all four flags are set here. Clearing three of them must not
  // show the view while the fourth remains.
  v->setIsHide(false);
  v->setInternalHide(false);
  v->setInternalHideOfMapType(false);
  EXPECT_TRUE(v->hidden());
  v->setInternalHideOfShowsBuildings(false);
  EXPECT_FALSE(v->hidden());
}

TEST_F(IndoorPicker, ATapOnARowChoosesItAndTellsTheDelegate) {
  auto v = QVIndoorView::initWithInfo(nullptr, ui::rect(0, 0, 0, 0));
  PickerChoices rec;
  v->setDelegate(&rec);
  v->setIndoorInfo(PickerFloors({"F3", "F2", "F1", "B1"}, 2));
  // The window is larger than the picker's 40 by 108 box, and the layout pass places the rows
  // before touches are sent.
  auto window = ui::window::make(ui::rect(0, 0, 100, 200));
  window->add_subview(v);
  window->make_key_and_visible();
  window->layout_pass();
  // A tap is one touch that begins and ends at the same point. With rows 36 high the slot centres
  // are at y = 18, 54 and 90, and x = 20 is the middle of a row.
  auto tap = [&](double y) {
    window->send_touches({{1, ui::touch_phase::began, {20, y}}});
    window->send_touches({{1, ui::touch_phase::ended, {20, y}}});
  };
  // Row 2 is in the middle at first, so the top slot holds row 1, F2.
  tap(18);  // the row above the middle one
  ASSERT_EQ(rec.rows, std::vector<int>{1});
  EXPECT_EQ(v->indoorInfo()->activeFloorIndex, 1);
  EXPECT_EQ(v->indoorInfo()->activeFloor()->floorName, "F2");
  tap(54);  // the middle row: no change, no call
  EXPECT_EQ(rec.rows.size(), 1u);
  // From row 1 the bottom slot holds row 2, and after the picker has moved on, row 3. The same
  // point therefore chooses two different floors in turn.
  tap(90);
  tap(90);
  EXPECT_EQ(rec.rows, (std::vector<int>{1, 2, 3}));
  tap(90);  // past the last row
  EXPECT_EQ(rec.rows.size(), 3u);
  EXPECT_EQ(v->indoorInfo()->activeFloor()->floorName, "B1");
}

// Whatever floor is chosen, each of the box's three slots shows a floor (no
// empty slot above the top floor or below the lowest), the chosen one under
// the selection mark, and a tap on a slot chooses the floor shown there.
TEST_F(IndoorPicker, EverySlotShowsAFloorAndTheMarkIsOnTheChosenOne) {
  const std::vector<std::string> floors{"F3", "F2", "F1", "B1"};
  for (int active = 0; active < 4; ++active) {
    SCOPED_TRACE(active);
    auto v = QVIndoorView::initWithInfo(nullptr, ui::rect(0, 0, 0, 0));
    v->setIndoorInfo(PickerFloors(floors, active));
    auto window = ui::window::make(ui::rect(0, 0, 100, 200));
    window->add_subview(v);
    window->make_key_and_visible();
    window->layout_pass();
    const double h = v->rowHeight();
    // Finds the floor in a slot by position: the row whose label, converted to the picker view's
    // coordinates, covers the slot's centre. This does not rely on the row arithmetic that the
    // test is checking.
    auto shownIn = [&](int slot) {
      const ui::point p{v->bounds().mid_x(), (slot + 0.5) * h};
      for (int row = 0; row < 4; ++row) {
        auto label = std::dynamic_pointer_cast<ui::label>(v->pickerView()->view_for_shown_row(row));
        if (label && label->convert_rect_to(label->bounds(), v.get()).contains(p)) return label->text();
      }
      return std::string("<empty>");
    };
    // The row in the top slot. For active rows 0 to 3 it is 0, 0, 1, 1: the chosen row sits in the
    // middle except at either end of the list, where the box stops so that no slot stays empty.
    const int first = active == 0 ? 0 : active == 3 ? 1 : active - 1;
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(shownIn(slot), floors[first + slot]) << "slot " << slot;
    ASSERT_NE(v->selectionView(), nullptr);
    // The mark moves with the chosen row. Its middle divided by the row height gives the slot, for
    // example 90 / 36 = 2.5, which is slot 2.
    const double markSlot = std::floor(v->selectionView()->frame().mid_y() / h);
    EXPECT_EQ(shownIn(static_cast<int>(markSlot)), floors[active]);
    // A tap on each slot chooses the floor it shows.
    for (int slot = 0; slot < 3; ++slot) {
      // The name is read before the tap, because choosing a floor can move the rows.
      const std::string shown = shownIn(slot);
      window->send_touches({{1, ui::touch_phase::began, {20, (slot + 0.5) * h}}});
      window->send_touches({{1, ui::touch_phase::ended, {20, (slot + 0.5) * h}}});
      window->layout_pass();
      EXPECT_EQ(v->indoorInfo()->activeFloor()->floorName, shown) << "slot " << slot;
      // Puts the starting row back, so that the next slot is tapped in the same arrangement.
      v->setIndoorInfo(PickerFloors(floors, active));
      window->layout_pass();
    }
    window->remove_from_superview();
  }
}

// A building of more floors than the picker's three slots: a chevron drawn
// at the box's top edge while floors lie above the slots, at its bottom edge
// while floors lie below; none for three floors or fewer.
TEST_F(IndoorPicker, MoreFloorsThanSlotsShowThatThePickerScrolls) {
  for (const std::vector<std::string>& floors :
       {std::vector<std::string>{"F2", "F1", "B1"}, std::vector<std::string>{"F3", "F2", "F1", "B1"},
        std::vector<std::string>{"F5", "F4", "F3", "F2", "F1", "B1"}}) {
    const int n = static_cast<int>(floors.size());
    for (int active = 0; active < n; ++active) {
      SCOPED_TRACE(testing::Message() << n << " floors, row " << active << " chosen");
      auto v = QVIndoorView::initWithInfo(nullptr, ui::rect(0, 0, 0, 0));
      v->setIndoorInfo(PickerFloors(floors, active));
      // A white backing view of the picker's size lies behind it, so that dark pixels in the
      // picture come from what the picker draws.
      auto back = std::make_shared<ui::view>(ui::rect(0, 0, v->frame().width(), v->frame().height()));
      back->set_background_color(platform::graphics::color::white(1));
      back->add_subview(v);
      back->layout_if_needed();
      v->layout_if_needed();
      const platform::graphics::image shot = ui::compositor::snapshot(*back);
      ASSERT_GT(shot.width, 0);
      // Pixels per point. The bands below are given in points and scaled with this, so the check
      // holds at other picture scales.
      const double s = shot.width / back->bounds().width();
      // Grey pixels in a band a few points high at either edge, clear of
      // the border and of the rows' names.
      auto marked = [&](double top) {
        // Looks at a strip from 1.5 to 6.5 points below the given top, leaving out 3 points at the
        // left and right. A pixel counts as grey when red, green and blue are all below 200; the
        // picture holds four bytes per pixel.
        int grey = 0;
        for (int y = static_cast<int>((top + 1.5) * s); y < static_cast<int>((top + 6.5) * s); ++y)
          for (int x = static_cast<int>(3 * s); x < static_cast<int>(shot.width - 3 * s); ++x) {
            const uint8_t* px = &shot.rgba[(static_cast<size_t>(y) * shot.width + x) * 4];
            grey += px[0] < 200 && px[1] < 200 && px[2] < 200;
          }
        return grey > 0;
      };
      // The slot of the chosen row, and from it the rows in the top and bottom slots. With six
      // floors and row 3 chosen, the slot is 1 and rows 2 to 4 are shown, so both marks are due.
      // With three floors the rows are 0 to 2 whatever is chosen, so neither is.
      const int slot = active == 0 ? 0 : (n >= 3 && active == n - 1) ? 2 : 1;
      const int first = active - slot, last = active + 2 - slot;
      EXPECT_EQ(marked(0), first > 0) << "above";
      // Starting 8 points above the bottom makes this strip the mirror image of the top one, again
      // 1.5 to 6.5 points from the edge.
      EXPECT_EQ(marked(back->bounds().height() - 8), last < n - 1) << "below";
    }
  }
}

TEST(QVIndoorInfo, ActiveFloorIsARowOrRowZeroOrNone) {
  // An active row that is too high or negative falls back to the top row; null comes back when
  // there are no rows at all, so callers must test for it.
  auto info = PickerFloors({"F2", "F1", "B1"}, 1);
  EXPECT_EQ(info->activeFloor()->floorName, "F1");
  info->activeFloorIndex = 3;
  EXPECT_EQ(info->activeFloor()->floorName, "F2");
  info->activeFloorIndex = -2;
  EXPECT_EQ(info->activeFloor()->floorName, "F2");
  info->floorInfo.clear();
  EXPECT_EQ(info->activeFloor(), nullptr);
  // Copies take the values, not the lock.
  QVIndoorInfo copy = *PickerFloors({"F1"});
  EXPECT_EQ(copy.poiid, "76AXYVP");
  ASSERT_EQ(copy.floorInfo.size(), 1u);
  const QVIndoorInfo& same = copy;
  copy = same;  // a copy onto itself keeps its values
  EXPECT_EQ(copy.floorInfo[0].floorNona, "F1 floor");
}

// Copies a text into memory from malloc, with one byte more for the closing zero. The copy goes
// into a record and is given up with it to vx_mapengine_releaseBuildingInfo.
char* RecordText(const char* s) {
  char* p = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// The engine's record of four floors, bottom up, floor `active` shown.
vx_indoor_struct* IndoorRecord(int active) {
  vx_indoor_struct* r = vx_mapengine_newBuildingInfo();
  std::strcpy(r->name_en, "Sample Hall");
  std::strcpy(r->name_cn, "样本楼");
  std::strcpy(r->poiid, "76AXYVP");
  std::strcpy(r->building_type, "1");
  // Floor numbers, not positions: the basement is -1, the ground floor is 1, and there is no 0.
  const int numbers[] = {-1, 1, 2, 3};
  const char* names[] = {"B1", "F1", "F2", "F3"};
  r->floor_count = 4;
  // Three parallel arrays with floor_count entries; entry i in all of them belongs to the same
  // floor.
  r->floor_numbers = static_cast<int32_t*>(std::malloc(4 * sizeof(int32_t)));
  r->floor_names = static_cast<char**>(std::malloc(4 * sizeof(char*)));
  r->floorNona = static_cast<char**>(std::malloc(4 * sizeof(char*)));
  for (int i = 0; i < 4; ++i) {
    r->floor_numbers[i] = numbers[i];
    r->floor_names[i] = RecordText(names[i]);
    r->floorNona[i] = RecordText((std::string(names[i]) + " hall").c_str());
  }
  r->park_floor_count = 1;
  r->park_floor_numbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t)));
  r->park_floor_numbers[0] = -1;
  // The shown floor is given by its number, so 1 means F1 and not the second entry's index.
  r->floor = active;
  return r;
}

TEST(QVES1RenderIndoor, RecordBecomesInfoFromTheTopDown) {
  vx_indoor_struct* r = IndoorRecord(1);
  std::shared_ptr<QVIndoorInfo> info = QVES1Render::getIndoorInfoWithVXIndoorBuilding(*r);
  EXPECT_EQ(info->name_en, "Sample Hall");
  EXPECT_EQ(info->name_cn, "样本楼");
  EXPECT_EQ(info->poiid, "76AXYVP");
  EXPECT_EQ(info->building_type, "1");
  EXPECT_EQ(info->numberOfFloor, 4);
  EXPECT_EQ(info->numberOfParkFloor, 1);
  ASSERT_EQ(info->floorInfo.size(), 4u);
  // The order is reversed on the way: entry i becomes row 4 - 1 - i. Floor 1 is entry 1 and so row
  // 2, which is the active row expected below.
  EXPECT_EQ(info->floorInfo[0].floorName, "F3");
  EXPECT_EQ(info->floorInfo[0].floorIndex, 3);
  EXPECT_EQ(info->floorInfo[3].floorName, "B1");
  EXPECT_EQ(info->floorInfo[3].floorNona, "B1 hall");
  EXPECT_EQ(info->floorInfo[3].floorIndex, -1);
  EXPECT_EQ(info->activeFloorIndex, 2);  // F1
  // A floor the record does not list: row 0.
  r->floor = 9;
  EXPECT_EQ(QVES1Render::getIndoorInfoWithVXIndoorBuilding(*r)->activeFloorIndex, 0);
  // Texts that fill their fields are read within them.
  std::memset(r->poiid, 'Z', sizeof(r->poiid));
  EXPECT_EQ(QVES1Render::getIndoorInfoWithVXIndoorBuilding(*r)->poiid, std::string(sizeof(r->poiid), 'Z'));
  // A negative count or no number array: no rows.
  r->floor_count = -3;
  EXPECT_TRUE(QVES1Render::getIndoorInfoWithVXIndoorBuilding(*r)->floorInfo.empty());
  // The arrays still hold four entries, so the true count is put back before the record is
  // released.
  r->floor_count = 4;
  vx_mapengine_releaseBuildingInfo(r);
  vx_indoor_struct* none = vx_mapengine_newBuildingInfo();
  std::shared_ptr<QVIndoorInfo> empty = QVES1Render::getIndoorInfoWithVXIndoorBuilding(*none);
  EXPECT_TRUE(empty->floorInfo.empty());
  EXPECT_EQ(empty->numberOfFloor, 0);
  vx_mapengine_releaseBuildingInfo(none);
}

TEST(QVES1RenderIndoor, InfoBecomesTheRecordOfItsActiveFloor) {
  vx_indoor_struct* r = IndoorRecord(-1);
  std::shared_ptr<QVIndoorInfo> info = QVES1Render::getIndoorInfoWithVXIndoorBuilding(*r);
  // The record goes away before the info is used, which works because the info holds its own
  // copies of the texts.
  vx_mapengine_releaseBuildingInfo(r);
  info->activeFloorIndex = 1;  // F2
  // Row 1 is F2, so the record gets floor number 2 and that name. The list of floors is not
  // carried back, hence a count of 0.
  vx_indoor_struct* back = QVES1Render::getVXIndoorBuildingWithIndoorInfo(*info);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->poiid, "76AXYVP");
  EXPECT_STREQ(back->name_en, "Sample Hall");
  EXPECT_EQ(back->floor, 2);
  EXPECT_STREQ(back->floor_name, "F2");
  EXPECT_EQ(back->floor_count, 0);
  vx_mapengine_releaseBuildingInfo(back);
  // Out of range: row 0 (the top floor).
  info->activeFloorIndex = 12;
  back = QVES1Render::getVXIndoorBuildingWithIndoorInfo(*info);
  EXPECT_EQ(back->floor, 3);
  EXPECT_STREQ(back->floor_name, "F3");
  vx_mapengine_releaseBuildingInfo(back);
  // No rows: no floor. Long texts are cut within their fields.
  info->floorInfo.clear();
  info->poiid = std::string(100, 'Q');
  back = QVES1Render::getVXIndoorBuildingWithIndoorInfo(*info);
  EXPECT_EQ(back->floor, 0);
  EXPECT_STREQ(back->floor_name, "");
  // The id is cut one byte short of its field to leave room for the closing zero, unlike the
  // building names further down, which may use the whole field.
  EXPECT_EQ(std::string(back->poiid), std::string(sizeof(back->poiid) - 1, 'Q'));
  vx_mapengine_releaseBuildingInfo(back);
  // A name that fills its field goes to the engine whole, without a zero
  // byte, and reads back whole; one longer than the field keeps the field.
  info->name_en = std::string(sizeof(back->name_en), 'N');
  info->name_cn = std::string(sizeof(back->name_cn) + 7, 'C');
  back = QVES1Render::getVXIndoorBuildingWithIndoorInfo(*info);
  // Without a closing zero the text must be built from an explicit length; reading it as a C
  // string would run on past the field.
  EXPECT_EQ(std::string(back->name_en, sizeof(back->name_en)), info->name_en);
  EXPECT_EQ(QVES1Render::getIndoorInfoWithVXIndoorBuilding(*back)->name_en, info->name_en);
  // The seven characters beyond the field are dropped, and the rest comes back unchanged.
  EXPECT_EQ(QVES1Render::getIndoorInfoWithVXIndoorBuilding(*back)->name_cn, std::string(sizeof(back->name_cn), 'C'));
  vx_mapengine_releaseBuildingInfo(back);
}

class IndoorMapView : public MapViewTest {};

TEST_F(IndoorMapView, PickerSitsLowerRightAndFollowsTheSettings) {
  QVMapView::ptr map;
  ui::window::ptr window;
  ShowMapView(ui::rect(0, 0, 375, 667), map, window);
  const std::shared_ptr<QVIndoorView>& v = map->indoorView();
  ASSERT_NE(v, nullptr);
  // No active building yet.
  EXPECT_TRUE(v->hidden());
  EXPECT_TRUE(v->internalHide());
  // The default place leaves 5 points to the right edge and 55 to the bottom: in a map of 375 by
  // 667 the box ends at 370 and 612.
  EXPECT_DOUBLE_EQ(v->frame().max_x(), 375 - 5);
  EXPECT_DOUBLE_EQ(v->frame().max_y(), 667 - 55);
  EXPECT_EQ(map->indoorMapControlSize().width, 40);
  map->setIndoorMapControlOrigin({7, 9});
  EXPECT_DOUBLE_EQ(v->frame().x(), 7);
  EXPECT_DOUBLE_EQ(v->frame().y(), 9);
  // The engine reports a building, then none.
  QVMapViewAccess::renderDelegate(*map).setIndoorViewIsHidden(false);
  EXPECT_FALSE(v->hidden());
  QVMapViewAccess::renderDelegate(*map).didFinishLoadingIndoorWithIndoorInfo(PickerFloors({"F2", "F1"}, 1));
  EXPECT_EQ(v->pickerView()->selected_row(), 1);
  // The map type and the buildings setting have their own flags. Each is switched and restored in
  // turn, so the view's return shows that one setting does not disturb another.
  map->setMapType(1);
  EXPECT_TRUE(v->internalHideOfMapType());
  EXPECT_TRUE(v->hidden());
  map->setMapType(0);
  EXPECT_FALSE(v->hidden());
  map->setShowsBuildings(false);
  EXPECT_TRUE(v->internalHideOfShowsBuildings());
  map->setShowsBuildings(true);
  EXPECT_FALSE(v->hidden());
  map->setShowsIndoorMap(false);
  EXPECT_FALSE(map->showsIndoorMap());
  EXPECT_TRUE(v->hidden());
  map->setShowsIndoorMap(true);
  EXPECT_TRUE(map->showsIndoorMap());
  // The engine's report hides the picker again although the map's own settings all allow it.
  QVMapViewAccess::renderDelegate(*map).setIndoorViewIsHidden(true);
  EXPECT_TRUE(v->hidden());
}

}  // namespace
