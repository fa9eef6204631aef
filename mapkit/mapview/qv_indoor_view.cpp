#include "mapkit/mapview/qv_indoor_view.hpp"

#include "mapkit/services/qv_resources.hpp"
#include "platform/ui/layer.hpp"

namespace ui = platform::ui;

namespace {

// A small grey chevron pointing up or down, centred in its bounds: more
// floors lie that way.
class ScrollChevron : public ui::view {
 public:
  ScrollChevron(ui::rect frame, bool up) : ui::view(frame), m_up(up) {
    set_background_color(ui::color::clear());
    set_user_interaction_enabled(false);
  }
  void draw_rect(platform::graphics::context& c, const ui::rect&) override {
    const ui::rect b = bounds();
    const double w = 5, h = 2.5, cx = b.mid_x(), cy = b.mid_y();
    c.set_stroke_color(ui::color::white(0.55));
    c.set_line_width(1.5);
    c.set_line_cap(platform::graphics::line_cap::round);
    c.set_line_join(platform::graphics::line_join::round);
    c.begin_path();
    c.move_to(cx - w, m_up ? cy + h : cy - h);
    c.line_to(cx, m_up ? cy - h : cy + h);
    c.line_to(cx + w, m_up ? cy + h : cy - h);
    c.stroke_path();
  }

 private:
  bool m_up;
};

}  // namespace

QVIndoorInfo& QVIndoorInfo::operator=(const QVIndoorInfo& o) {
  if (this == &o) return *this;
  std::scoped_lock both(lock, o.lock);
  name_cn = o.name_cn;
  name_en = o.name_en;
  poiid = o.poiid;
  building_type = o.building_type;
  floorInfo = o.floorInfo;
  activeFloorIndex = o.activeFloorIndex;
  numberOfFloor = o.numberOfFloor;
  numberOfParkFloor = o.numberOfParkFloor;
  return *this;
}

const QVIndoorFloorInfo* QVIndoorInfo::activeFloor() const {
  std::lock_guard<std::recursive_mutex> g(lock);
  if (floorInfo.empty()) return nullptr;
  const bool inRange = activeFloorIndex >= 0 && static_cast<size_t>(activeFloorIndex) < floorInfo.size();
  return &floorInfo[inRange ? static_cast<size_t>(activeFloorIndex) : 0];
}

std::shared_ptr<QVIndoorView> QVIndoorView::initWithInfo(std::shared_ptr<QVIndoorInfo> info, ui::rect frame) {
  auto v = std::make_shared<QVIndoorView>(frame);
  // 1. The selection image gives the row size.
  platform::graphics::picture::ptr mark;
  if (std::shared_ptr<const platform::graphics::image> img = QVResources::sharedResources().imageNamed("select_")) {
    mark = platform::graphics::picture::make(*img);
  }
  if (mark) {
    v->m_rowWidth = mark->width();
    v->m_rowHeight = mark->height();
  }
  // 2. The given origin, one row wide, three rows high.
  v->set_frame(ui::rect(frame.x(), frame.y(), v->m_rowWidth, 3 * v->m_rowHeight));
  // 3. A white rounded box with a light grey border.
  v->set_background_color(ui::color::white(1));
  v->layer()->set_corner_radius(3);
  v->layer()->set_border_color(ui::color::white(0.83));
  v->layer()->set_border_width(1);
  v->layer()->set_masks_to_bounds(true);
  // 4. The picker over the whole box.
  v->m_info = info ? std::move(info) : std::make_shared<QVIndoorInfo>();
  v->m_picker = ui::picker_view::make(ui::rect(0, 0, v->m_rowWidth, 3 * v->m_rowHeight));
  v->m_picker->set_center(ui::point{v->bounds().mid_x(), v->bounds().mid_y()});
  v->m_picker->set_background_color(ui::color::clear());
  QVIndoorView* self = v.get();
  v->m_picker->number_of_rows = [self] { return self->pickerViewNumberOfRowsInComponent(0); };
  v->m_picker->row_height = [self] { return self->pickerViewRowHeightForComponent(0); };
  v->m_picker->view_for_row = [self](int row, ui::view::ptr reusing) {
    return self->pickerViewViewForRow(row, 0, std::move(reusing));
  };
  v->m_picker->did_select_row = [self](int row) { self->pickerViewDidSelectRow(row, 0); };
  v->add_subview(v->m_picker);
  // 5. The selection mark over the middle row; touches go to the picker.
  if (mark) {
    v->m_selection = ui::image_view::make(mark);
    v->m_selection->set_frame(ui::rect(0, 0, v->m_rowWidth, v->m_rowHeight));
    v->m_selection->set_center(ui::point{v->bounds().mid_x(), v->bounds().mid_y()});
    v->m_selection->set_user_interaction_enabled(false);
    v->add_subview(v->m_selection);
  }
  // 6. The chevrons at the top and bottom edges, over the rows.
  constexpr double kChevronHeight = 8;
  v->m_moreAbove = std::make_shared<ScrollChevron>(ui::rect(0, 0, v->m_rowWidth, kChevronHeight), true);
  v->m_moreBelow = std::make_shared<ScrollChevron>(
      ui::rect(0, 3 * v->m_rowHeight - kChevronHeight, v->m_rowWidth, kChevronHeight), false);
  v->m_moreAbove->set_hidden(true);
  v->m_moreBelow->set_hidden(true);
  v->add_subview(v->m_moreAbove);
  v->add_subview(v->m_moreBelow);
  return v;
}

int QVIndoorView::pickerViewNumberOfRowsInComponent(int) const {
  if (!m_info) return 0;
  std::lock_guard<std::recursive_mutex> g(m_info->lock);
  return static_cast<int>(m_info->floorInfo.size());
}

ui::view::ptr QVIndoorView::pickerViewViewForRow(int row, int, ui::view::ptr reusing) {
  std::shared_ptr<ui::label> label = std::dynamic_pointer_cast<ui::label>(reusing);
  if (!label) {
    label = ui::label::make(ui::rect(0, 0, m_rowWidth, m_rowHeight));
    label->set_alignment(platform::graphics::text_alignment::center);
    label->set_font(platform::graphics::font::system(14));
    label->set_background_color(ui::color::clear());
    // Touches go through to the picker, which picks the row.
    label->set_user_interaction_enabled(false);
  }
  std::string text;
  if (m_info) {
    std::lock_guard<std::recursive_mutex> g(m_info->lock);
    if (row >= 0 && static_cast<size_t>(row) < m_info->floorInfo.size()) text = m_info->floorInfo[static_cast<size_t>(row)].floorName;
  }
  label->set_text(text);
  return label;
}

void QVIndoorView::pickerViewDidSelectRow(int row, int) {
  if (!m_info) return;
  {
    std::lock_guard<std::recursive_mutex> g(m_info->lock);
    m_info->activeFloorIndex = row;
  }
  set_needs_layout();  // the chosen row may move to another slot
  if (m_delegate != nullptr) m_delegate->didQVIndoorValueChangedWithIndoorInfo(m_info);
}

void QVIndoorView::layout_subviews() {
  // Every slot of the box shows a floor: the chosen row sits in the middle
  // slot, but in the top one when it is the first row and in the bottom one
  // when it is the last of three or more, so that no empty slot shows above
  // the top floor or below the lowest. The picker centres its chosen row, so
  // it is made five rows high (two rows either side) and moved to put that
  // row on its slot; the box clips the rest.
  const int n = pickerViewNumberOfRowsInComponent(0);
  const int chosen = m_picker->selected_row();
  int slot = 1;
  if (n >= 2 && chosen == 0) {
    slot = 0;
  } else if (n >= 3 && chosen == n - 1) {
    slot = 2;
  }
  const double h = m_rowHeight;
  const double middle = (slot + 0.5) * h;
  m_picker->set_frame(ui::rect(0, middle - 2.5 * h, m_rowWidth, 5 * h));
  if (m_selection) m_selection->set_center(ui::point{bounds().mid_x(), middle});
  // Floors above the top slot and below the bottom one: the picker scrolls.
  const int top = chosen - slot, bottom = chosen + (2 - slot);
  if (m_moreAbove) m_moreAbove->set_hidden(!(n > 3 && top > 0));
  if (m_moreBelow) m_moreBelow->set_hidden(!(n > 3 && bottom < n - 1));
  ui::view::layout_subviews();
}

void QVIndoorView::setIndoorInfo(std::shared_ptr<QVIndoorInfo> info) {
  if (!info) info = std::make_shared<QVIndoorInfo>();
  int row = 0;
  {
    std::lock_guard<std::recursive_mutex> g(info->lock);
    const int n = static_cast<int>(info->floorInfo.size());
    row = info->activeFloorIndex >= 0 && info->activeFloorIndex < n ? info->activeFloorIndex : 0;
  }
  m_info = std::move(info);
  m_picker->reload_all_components();
  m_picker->select_row(row, false);
  set_needs_layout();
  layout_if_needed();
  m_picker->layout_if_needed();
}

void QVIndoorView::UpdateHidden() { set_hidden(m_isHide || m_internalHide || m_hideOfMapType || m_hideOfShowsBuildings); }

void QVIndoorView::setIsHide(bool h) {
  m_isHide = h;
  UpdateHidden();
}
void QVIndoorView::setInternalHide(bool h) {
  m_internalHide = h;
  UpdateHidden();
}
void QVIndoorView::setInternalHideOfMapType(bool h) {
  m_hideOfMapType = h;
  UpdateHidden();
}
void QVIndoorView::setInternalHideOfShowsBuildings(bool h) {
  m_hideOfShowsBuildings = h;
  UpdateHidden();
}
