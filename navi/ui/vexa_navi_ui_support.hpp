#pragma once
// What the navigation panels and the head-up display share: the distance and
// time texts, the font fitting of a pair of remaining labels, the theme's
// picture names, the pictures themselves, and the lane codes that may name a
// picture.
//
// Pictures come from the navigation resource reader, by name, and are kept
// once decoded (the panels redraw them on every guidance update). Main
// thread only, like the views that use them.
//
// Ownership: plain functions; texts are returned by value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "navi/api/vexa_navi_info.hpp"
#include "navi/api/vexa_navi_resource_reader.hpp"
#include "platform/graphics/color.hpp"
#include "platform/graphics/font.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/ui/controls.hpp"

namespace navi::ui {

namespace graphics = platform::graphics;

// The distance text of `metres`: nothing below 0, "%ld米" below 1000, whole
// kilometres ("%.0f公里") while the part under a kilometre is below 100 m,
// else kilometres with the tenth rounded down ("%.1f公里" of
// floor(metres / 100) / 10: 1100 reads 1.1公里, 1999 1.9公里).
std::optional<std::string> NormalizedRemainDistance(std::int64_t metres);
// The time text of `seconds`: nothing below 0, "< 1分钟" up to 59 s,
// "%ld分钟" below an hour, then "%ld小时" or "%ld小时%ld分钟".
std::optional<std::string> NormalizedRemainTime(std::int64_t seconds);
// `text` or, for none, the empty text (a label shows nothing).
inline std::string TextOrEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }
// Whether a guidance record tells nothing: no road names, no distance to a
// manoeuvre and nothing left of a route, as the engine's first record of a
// drive that has not begun. The panels show such a record as no record.
bool IsEmptyNaviInfo(const VexaNaviInfo& info);
// A caption under a remaining value: `caption` while the value has a text,
// none while it is empty (no caption under nothing).
inline std::string CaptionFor(const platform::ui::label& value, const char* caption) {
  return value.text().empty() ? std::string() : std::string(caption);
}
// The line naming the road being left: "从 <road> 进入", or "进入" alone
// for a road without a name.
std::string FromRoadText(const std::optional<std::string>& road);

// Whether a size is no wider and no taller than another.
bool DoesThisSizeFitInThisSize(platform::ui::size a, platform::ui::size b);
// Whether the label's text, set in `font` on one line, fits its bounds.
bool WouldThisFontWorkForThisLabel(const graphics::font& font, platform::ui::label& label);
// Both labels take the largest of the system fonts of 20, 18, ... 2 points
// that fits both (the 20-point font when none does).
void AdjustLabelFontSize(platform::ui::label& first, platform::ui::label& second);
// A centred label on a clear background whose font shrinks to fit its width:
// the panels' turn distance and road name labels.
std::shared_ptr<platform::ui::label> FittedCentredLabel(graphics::color colour, const graphics::font& font);
// The smallest size a road name shrinks to (the head-up display's too);
// past it the name loses its end to an ellipsis.
inline constexpr double kSmallestRoadNameSize = 12;
// A FittedCentredLabel for a road name: it shrinks down to
// kSmallestRoadNameSize points, then is cut with an ellipsis.
std::shared_ptr<platform::ui::label> RoadNameLabel(graphics::color colour, const graphics::font& font);

// Every theme names the same pictures: "default_" and the base name.
std::string ImageNameWithThemeColor(std::int64_t theme, std::string_view baseName);

// The reader the UI takes its pictures from: the shared one unless a test or
// a host hands another (which must outlive its use); handing one over
// forgets the pictures kept so far.
void SetResourceReader(const VexaNaviResourceReader* reader);
const VexaNaviResourceReader& ResourceReader();
// The picture of a name (as imageNamed: reads it), kept after the first
// read; nothing for a name the bundle does not hold.
graphics::picture::ptr Picture(const std::string& name);
graphics::picture::ptr HudPicture(const std::string& name);
graphics::picture::ptr TurnIconPicture(std::int64_t iconType);
graphics::picture::ptr HudTurnIconPicture(std::int64_t iconType);
graphics::picture::ptr HudLogoPicture();
// The name a picture was read under (empty for none or one read elsewhere).
std::string PictureName(const graphics::picture::ptr& picture);
// A picture stretched from its middle: caps of half its width and height.
graphics::picture::ptr Stretchable(const graphics::picture::ptr& picture);

// A lane code as it may name a lane picture: one or two hexadecimal digits,
// lower-cased; anything else (empty, longer, not hex, "..") is "f", the code
// of an empty place and of a lane that is not recommended.
std::string LaneCode(std::string_view text);

constexpr graphics::color Rgb(int r, int g, int b) { return graphics::color::rgb8(r, g, b); }

}  // namespace navi::ui
