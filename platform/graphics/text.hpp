#pragma once
// Text in a font: measured and drawn line by line, every character with the
// face that has it (font.hpp), so Latin and Chinese mix in one line.
//
// A line's box is ascent + descent of the font's primary face high; text
// drawn "at a point" has the top left of its first line's box there. Lines
// end at '\n' and, with a width limit, where the next character would not
// fit: word wrap breaks after spaces (and between Chinese characters, which
// need no spaces), char wrap before any character, clip never wraps.
// Invalid UTF-8 bytes draw as U+FFFD.

#include <limits>
#include <string_view>
#include <vector>

#include "platform/graphics/color.hpp"
#include "platform/graphics/context.hpp"
#include "platform/graphics/font.hpp"

namespace platform::graphics {

enum class text_alignment { left, center, right };
enum class line_break { word_wrap, char_wrap, clip, truncate_tail };

struct text_size {
  double width = 0;
  double height = 0;
};

struct font_metrics {
  double ascent = 0;
  double descent = 0;
  double line_height() const { return ascent + descent; }
};

font_metrics metrics(const font& f);

// The size of the text laid out within `max_width` (no limit by default).
text_size measure_text(std::string_view utf8, const font& f,
                       double max_width = std::numeric_limits<double>::infinity(),
                       line_break mode = line_break::word_wrap);

// The advance of each UTF-16 code unit at the font's size (a surrogate pair
// has its advance on the first unit and 0 on the second; a unit no face draws
// advances 0).
std::vector<double> advances_utf16(const std::u16string_view& text, const font& f);

// Draws in the context's fill colour; answers the size drawn.
text_size draw_text(context& c, std::string_view utf8, const font& f, double x, double y);
// Draws laid out in the rect (lines past its bottom are not drawn; the last
// line that fits ends with "…" in truncate_tail mode).
text_size draw_text_in_rect(context& c, std::string_view utf8, const font& f, const box& r,
                            text_alignment align = text_alignment::left, line_break mode = line_break::word_wrap);
// Outlined text: stroked `stroke_width` wide in `outline`, then filled in
// `fill` on top.
text_size draw_text_outlined(context& c, std::string_view utf8, const font& f, double x, double y, color fill,
                             color outline, double stroke_width);

// UTF-16 to UTF-8 (a lone surrogate becomes U+FFFD).
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace platform::graphics
