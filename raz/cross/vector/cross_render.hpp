#pragma once
// Draws a decoded vector junction into a 400 x 400 picture in the style of a
// junction view: grey ground, outlined light roads with dashed centre lines,
// and the route through the junction in blue with an arrow head on the
// leaving road. The picture is handed out as a 32-bit top-down BMP.
//
// Threads: the renderer and the process-wide drawing object it uses are
// shared state; callers serialise (the vector junction manager holds its
// mutex around every use).

#include <cstdint>

class CCrossPict;
class CCrossRoad;
class IRender;

class ICrossRender {
 public:
  virtual ~ICrossRender() = default;
  // True when the route arrow could be drawn.
  virtual bool RenderCross(const CCrossPict* picture) = 0;
  // A new BMP of the last drawing (delete[] by the caller); null without canvas.
  virtual unsigned char* GetBuf() = 0;
  virtual void GetPicSize(int& width, int& height) = 0;
};

class CCrossRender final : public ICrossRender {
 public:
  static constexpr unsigned int kBackground = 0x616161;
  static constexpr unsigned int kOutline = 0x555862;
  static constexpr unsigned int kFill = 0xE1E1E1;
  static constexpr unsigned int kRoute = 0x3577EB;
  static constexpr int kBmpHeader = 54;

  CCrossRender(int width, int height);
  ~CCrossRender() override;
  CCrossRender(const CCrossRender&) = delete;
  CCrossRender& operator=(const CCrossRender&) = delete;

  bool RenderCross(const CCrossPict* picture) override;
  unsigned char* GetBuf() override;
  void GetPicSize(int& width, int& height) override {
    width = m_width;
    height = m_height;
  }

  // Where the arrow of a leaving road goes (picture units): the shaft start,
  // its base and the tip; false when the road cannot carry an arrow. Exposed
  // for tests.
  struct Arrow {
    int segmentsBefore = 0;  // whole segments drawn as route before the arrow segment
    int startX = 0, startY = 0;
    int tipX = 0, tipY = 0;
    int baseX = 0, baseY = 0;
    int wing1X = 0, wing1Y = 0, wing2X = 0, wing2Y = 0;
  };
  bool PlaceArrow(const CCrossRoad& road, Arrow& arrow) const;

 private:
  void Segments(const CCrossRoad& road, int width, unsigned int colour, bool dashed, int count = -1);
  bool LeavingRoad(const CCrossRoad& road);

  int m_width;
  int m_height;
  IRender* m_render;
  bool m_drawn = false;  // the canvas has this renderer's size
};

class CCrossRenderFactory {
 public:
  // Null when the font path is null (the path is not kept: nothing draws text).
  static ICrossRender* CreateCrossRender(int width, int height, const char* fontPath);
};
