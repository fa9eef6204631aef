#pragma once
// What the drawn panels (the lane strip, the traffic bar, the head-up
// display) draw with: a few operations in points, y down, either onto a
// graphics context (the views' own drawing) or into a log of lines, one per
// operation, that tests read to check exactly what was drawn and where.
//
// Ownership: draws onto a context the caller owns; nothing is held past the call.

#include <string>
#include <vector>

#include "platform/graphics/color.hpp"
#include "platform/graphics/context.hpp"
#include "platform/graphics/font.hpp"
#include "platform/graphics/picture.hpp"
#include "platform/graphics/text.hpp"
#include "platform/ui/geometry.hpp"

namespace navi::ui {

class VexaNaviCanvas {
 public:
  using color = platform::graphics::color;
  using font = platform::graphics::font;
  using point = platform::ui::point;
  using rect = platform::ui::rect;

  virtual ~VexaNaviCanvas() = default;
  virtual void saveState() = 0;
  virtual void restoreState() = 0;
  virtual void translate(double x, double y) = 0;
  virtual void scale(double sx, double sy) = 0;
  // A rectangle filled in `c` at `alpha`.
  virtual void fillRect(const rect& r, color c, double alpha) = 0;
  // A rectangle made transparent.
  virtual void clearRect(const rect& r) = 0;
  // A picture stretched into `r` (a resizable one in nine slices); nothing
  // for none.
  virtual void drawPicture(const platform::graphics::picture::ptr& p, const rect& r) = 0;
  // Straight lines between points, stroked once in `c`, `width` wide.
  virtual void strokeLines(const std::vector<std::pair<point, point>>& lines, color c, double width) = 0;
  // One straight line, dashed `on` then `off` from phase 0.
  virtual void strokeDashedLine(point from, point to, double width, color c, double on, double off) = 0;
  // A linear gradient from `c0` at `from` to `c1` at `to`, not extended,
  // inside the quadrilateral `quad` only.
  virtual void gradientInQuad(const point (&quad)[4], point from, point to, color c0, color c1) = 0;
  // A text with its top left at `at`.
  virtual void drawText(const std::string& text, const font& f, point at, color c) = 0;
  // A text within `width`, shrunk down to `minimumSize` points to fit on
  // one line; wraps by characters when even that is too wide.
  virtual void drawTextShrunk(const std::string& text, const font& f, point at, double width, double minimumSize,
                              color c) = 0;
  // The size of a text on one line.
  virtual platform::graphics::text_size measureText(const std::string& text, const font& f);
  // The font `f` shrinks to so that `text` fits in `width` on one line, not
  // below `minimumSize`.
  font shrunkFont(const std::string& text, const font& f, double width, double minimumSize);
};

// Draws onto a graphics context.
class VexaNaviContextCanvas final : public VexaNaviCanvas {
 public:
  explicit VexaNaviContextCanvas(platform::graphics::context& c) : m_c(c) {}
  void saveState() override { m_c.save(); }
  void restoreState() override { m_c.restore(); }
  void translate(double x, double y) override { m_c.translate(x, y); }
  void scale(double sx, double sy) override { m_c.scale_by(sx, sy); }
  void fillRect(const rect& r, color c, double alpha) override;
  void clearRect(const rect& r) override;
  void drawPicture(const platform::graphics::picture::ptr& p, const rect& r) override;
  void strokeLines(const std::vector<std::pair<point, point>>& lines, color c, double width) override;
  void strokeDashedLine(point from, point to, double width, color c, double on, double off) override;
  void gradientInQuad(const point (&quad)[4], point from, point to, color c0, color c1) override;
  void drawText(const std::string& text, const font& f, point at, color c) override;
  void drawTextShrunk(const std::string& text, const font& f, point at, double width, double minimumSize,
                      color c) override;

 private:
  platform::graphics::context& m_c;
};

// Writes one line per operation, numbers rounded to two decimals:
//   fill 4 4 17 252 rgb(26,166,239) a0.9
//   picture laneInfo/default_navi_landback_1 2 0 23 38
//   text "250米" 60 70 at 100 200 rgb(255,255,255)
class VexaNaviRecordingCanvas final : public VexaNaviCanvas {
 public:
  void saveState() override { m_log.push_back("save"); }
  void restoreState() override { m_log.push_back("restore"); }
  void translate(double x, double y) override;
  void scale(double sx, double sy) override;
  void fillRect(const rect& r, color c, double alpha) override;
  void clearRect(const rect& r) override;
  void drawPicture(const platform::graphics::picture::ptr& p, const rect& r) override;
  void strokeLines(const std::vector<std::pair<point, point>>& lines, color c, double width) override;
  void strokeDashedLine(point from, point to, double width, color c, double on, double off) override;
  void gradientInQuad(const point (&quad)[4], point from, point to, color c0, color c1) override;
  void drawText(const std::string& text, const font& f, point at, color c) override;
  void drawTextShrunk(const std::string& text, const font& f, point at, double width, double minimumSize,
                      color c) override;

  const std::vector<std::string>& log() const { return m_log; }
  // The lines that start with `prefix`.
  std::vector<std::string> lines(const std::string& prefix) const;

 private:
  std::vector<std::string> m_log;
};

}  // namespace navi::ui
