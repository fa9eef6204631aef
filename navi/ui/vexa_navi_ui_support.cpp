/*
 * Turns route values into the texts, fonts and pictures that the navigation views show. The text
 * helpers keep no state; negative distances and times give no text. Pictures come from the current
 * resource reader through one process-wide store, which remembers hits and misses alike and can
 * tell a picture's name from its pixels. Replacing the reader empties that store, so later
 * requests read from the new one.
 */
#include "navi/ui/vexa_navi_ui_support.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "platform/graphics/text.hpp"

namespace navi::ui {

std::optional<std::string> NormalizedRemainDistance(std::int64_t metres) {
  if (metres < 0) return std::nullopt;
  char text[64];
  if (metres < 1000) {
    std::snprintf(text, sizeof text, "%lld米", static_cast<long long>(metres));
  } else if (metres % 1000 < 100) {
    // Less than a full tenth is dropped together with the decimal: 2099 metres read "2公里", not
    // "2.0公里".
    std::snprintf(text, sizeof text, "%.0f公里", static_cast<double>(metres / 1000));
  } else {
    // Whole tenths, rounded down, so an exact 100 m reads as itself.
    const std::int64_t tenths = metres / 100;
    // 1250 metres are 12 tenths and read "1.2公里"; 1999 read "1.9公里", never rounded up to 2.
    std::snprintf(text, sizeof text, "%lld.%lld公里", static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
  }
  return std::string(text);
}

bool IsEmptyNaviInfo(const VexaNaviInfo& info) {
  // All four must be missing: a single road name or one positive distance is enough to show the
  // snapshot.
  return TextOrEmpty(info.currentRoadName()).empty() && TextOrEmpty(info.nextRoadName()).empty() &&
         info.segmentRemainDistance() <= 0 && info.routeRemainDistance() <= 0;
}

std::string FromRoadText(const std::optional<std::string>& road) {
  const std::string name = TextOrEmpty(road);
  // Without a name only the verb remains, so no gap is left where the road would stand.
  return name.empty() ? std::string("进入") : "从 " + name + " 进入";
}

std::optional<std::string> NormalizedRemainTime(std::int64_t seconds) {
  if (seconds < 0) return std::nullopt;
  if (seconds <= 59) return std::string("< 1分钟");
  char text[64];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lld分钟", static_cast<long long>(seconds / 60));
  } else {
    const long long hours = seconds / 3600;
    // Minutes within the hour, leftover seconds dropped: 3725 seconds give 1 hour and 62 % 60 = 2
    // minutes, while 7230 give 2 hours and 0 minutes, written without the minutes.
    const long long minutes = (seconds / 60) % 60;
    if (minutes == 0) {
      std::snprintf(text, sizeof text, "%lld小时", hours);
    } else {
      std::snprintf(text, sizeof text, "%lld小时%lld分钟", hours, minutes);
    }
  }
  return std::string(text);
}

bool DoesThisSizeFitInThisSize(platform::ui::size a, platform::ui::size b) {
  return a.width <= b.width && a.height <= b.height;
}

bool WouldThisFontWorkForThisLabel(const graphics::font& font, platform::ui::label& label) {
  // One line: the natural width of the text, whatever the label's width.
  const graphics::text_size measured = graphics::measure_text(
      label.text(), font, std::numeric_limits<double>::infinity(), graphics::line_break::clip);
  // Measured against the label's present bounds, so the label needs its frame and its text before
  // this is asked.
  return DoesThisSizeFitInThisSize({measured.width, measured.height}, label.bounds().extent);
}

std::shared_ptr<platform::ui::label> FittedCentredLabel(graphics::color colour, const graphics::font& font) {
  auto l = platform::ui::label::make();
  l->set_background_color(graphics::color::clear());
  l->set_text_color(colour);
  l->set_alignment(graphics::text_alignment::center);
  l->set_font(font);
  l->set_adjusts_font_size_to_fit_width(true);
  return l;
}

std::shared_ptr<platform::ui::label> RoadNameLabel(graphics::color colour, const graphics::font& font) {
  auto l = FittedCentredLabel(colour, font);
  // A long street name shrunk to its width alone would be 7 points and
  // less in the landscape column: unreadable.
  l->set_minimum_scale_factor(kSmallestRoadNameSize / font.size());
  // A name still too wide at the smallest allowed size loses its end rather than its beginning.
  l->line_break_mode = graphics::line_break::truncate_tail;
  return l;
}

void AdjustLabelFontSize(platform::ui::label& first, platform::ui::label& second) {
  // Both labels get one size, so the stricter of the two lower limits counts for both. With 0.5
  // the steps 10 to 6 are tried, 20 down to 12 points; step 5 is not above the limit.
  const float smallest = std::max(static_cast<float>(first.minimum_scale_factor()),
                                  static_cast<float>(second.minimum_scale_factor()));
  const graphics::font base = graphics::font::system(20);
  if (smallest < 1) {
    // Ten candidates, 20 points down to 2 in steps of a tenth.
    for (int step = 10; step >= 1 && step / 10.0f > smallest; --step) {
      const graphics::font candidate = base.with_size(2.0 * step);
      if (WouldThisFontWorkForThisLabel(candidate, first) && WouldThisFontWorkForThisLabel(candidate, second)) {
        first.set_font(candidate);
        second.set_font(candidate);
        return;
      }
    }
  }
  // Reached when no candidate fits both, or when no shrinking is allowed. Labels made by
  // FittedCentredLabel can then still shrink their own text to their width.
  first.set_font(base);
  second.set_font(base);
}

std::string ImageNameWithThemeColor(std::int64_t, std::string_view baseName) {
  // "navi_top_bg" becomes "default_navi_top_bg", whatever the theme.
  return "default_" + std::string(baseName);
}

namespace {

// The reader is borrowed and must outlive its use here; null selects the shared one. byName also
// holds null pictures, for names the reader had no image for. The keys of names are bare
// addresses, so that map is emptied together with byName, which holds the pictures they came from.
struct PictureStore {
  const VexaNaviResourceReader* reader = nullptr;
  std::map<std::string, graphics::picture::ptr> byName;
  std::map<const graphics::image*, std::string> names;  // by pixels, shared by resized copies
  graphics::picture::ptr logo;
  bool logoRead = false;
};

// Created at the first call. The maps are changed without a lock, so callers must not use the
// store from several threads at once.
PictureStore& Store() {
  static PictureStore store;
  return store;
}

}  // namespace

void SetResourceReader(const VexaNaviResourceReader* reader) {
  PictureStore& store = Store();
  store.reader = reader;
  // Every cached result, misses and the logo included, belongs to the old reader. Pictures already
  // handed out stay with their holders, but PictureName no longer finds a name for them through
  // the old entries.
  store.byName.clear();
  store.names.clear();
  store.logo = nullptr;
  store.logoRead = false;
}

const VexaNaviResourceReader& ResourceReader() {
  PictureStore& store = Store();
  return store.reader != nullptr ? *store.reader : VexaNaviResourceReader::sharedResourceReader();
}

graphics::picture::ptr Picture(const std::string& name) {
  PictureStore& store = Store();
  if (auto found = store.byName.find(name); found != store.byName.end()) return found->second;
  graphics::picture::ptr picture;
  if (VexaNaviImage image = ResourceReader().imageNamed(name)) picture = graphics::picture::make(*image);
  // Stored even when null, so a missing image is asked of the reader only once; only real pictures
  // get an entry in names.
  store.byName.emplace(name, picture);
  if (picture) store.names.emplace(&picture->pixels(), name);
  return picture;
}

graphics::picture::ptr HudPicture(const std::string& name) { return Picture("hud/" + name); }

namespace {

graphics::picture::ptr IconWithFallback(const std::string& prefix, std::int64_t iconType) {
  // A negative type means no icon at all. Any other type without a picture of its own falls back
  // to number 9: if 42 is missing, the miss is cached and the picture ending in "9" is returned,
  // itself null if that is missing too.
  if (iconType < 0) return nullptr;
  if (auto icon = Picture(prefix + std::to_string(iconType))) return icon;
  return Picture(prefix + "9");
}

}  // namespace

graphics::picture::ptr TurnIconPicture(std::int64_t iconType) {
  return IconWithFallback("turnIcon/default_navi_action_", iconType);
}

graphics::picture::ptr HudTurnIconPicture(std::int64_t iconType) {
  return IconWithFallback("hud/default_navi_hud_", iconType);
}

graphics::picture::ptr HudLogoPicture() {
  PictureStore& store = Store();
  // A flag of its own, since a null logo cannot tell "not read yet" from "read and not there";
  // without it a missing logo would be read again at each call.
  if (!store.logoRead) {
    store.logoRead = true;
    if (VexaNaviImage image = ResourceReader().hudLogoImage()) store.logo = graphics::picture::make(*image);
  }
  return store.logo;
}

std::string PictureName(const graphics::picture::ptr& picture) {
  if (!picture) return {};
  const PictureStore& store = Store();
  // Looked up by pixels rather than by picture object, so a copy made by Stretchable is found
  // under the name of its source.
  auto found = store.names.find(&picture->pixels());
  return found != store.names.end() ? found->second : std::string();
}

graphics::picture::ptr Stretchable(const graphics::picture::ptr& picture) {
  if (!picture) return nullptr;
  const double w = picture->width();
  const double h = picture->height();
  // One pixel in points. A picture 20 points wide at scale 2 gets a left cap of 10 and a right cap
  // of 9.5, leaving half a point to stretch.
  const double pixel = 1 / picture->scale();
  const double left = std::floor(w / 2);
  const double top = std::floor(h / 2);
  // One pixel in the middle stretches; the caps keep their size.
  return picture->with_cap_insets({top, left, std::max(0.0, h - top - pixel), std::max(0.0, w - left - pixel)});
}

// Accepts one or two hexadecimal digits and returns them in lower case: "3A" gives "3a". Empty or
// longer text gives "f", so the result is never empty.
std::string LaneCode(std::string_view text) {
  if (text.empty() || text.size() > 2) return "f";
  std::string code;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      code += c;
    } else if (c >= 'a' && c <= 'f') {
      code += c;
    } else if (c >= 'A' && c <= 'F') {
      code += static_cast<char>(c - 'A' + 'a');
    } else {
      // One bad character discards the digits gathered so far: "1g" gives "f", not "1".
      return "f";
    }
  }
  return code;
}

}  // namespace navi::ui
