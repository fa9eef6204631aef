#pragma once
// Label items: one thing the map writes or marks on screen. Point items (a
// POI icon with its name, a road shield, a subway station bubble) stand at a
// level-20 position; line items (road names) hold one glyph per character
// placed along their road. Grids build template items; the labels manager
// places clones of them and draws those every frame.
//
// Drawing runs on the GL thread inside the labels pass: the caller has set a
// window-pixel projection (LabelsBeginDraw); every quad is a screen-aligned
// billboard at the projected position of its item, so texts stay level while
// the map rotates and upright while it tilts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mapengine/render/label/label_desc.hpp"

class Road;
class TgRenderContext;
struct TextTextureRef;
class MapState;
class VmapStyleRecord;
struct VmapPoiStyleItem;
struct VmaplineStyleItem;

// Asks the memory for every cache line of the `bytes` bytes from `p`
// (a hint: nothing is read, and no address need be valid).
inline void PrefetchLabelBytes(const void* p, size_t bytes) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(kLine - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(p) + bytes;
  for (uintptr_t a = from; a < to; a += kLine) __builtin_prefetch(reinterpret_cast<const void*>(a));
}

// Kinds of label item.
enum LabelItemKind : uint32_t {
  kLabelPoiOfPoiGrid = 0,
  kLabelPoiOfStandardGrid = 1,
  kLabelPoi10001 = 2,
  kLabelRoadName = 3,
  kLabelRoadShield = 4,
  kLabelSubwayLine = 6,
  kLabelPoiStation = 7,
  kLabelIconCentre = 8,
  kLabelSubwayStation = 9,
  kLabelLine20010 = 10,
  kLabelRoadTipPoi = 11,
  kLabelIndoorPoi = 12,
};

class BaseLabelItem {
 public:
  virtual ~BaseLabelItem() = default;
  // 0 point, 1 line.
  virtual int GetLabelShapeType() const = 0;
  virtual void Draw(TgRenderContext* context) = 0;
  virtual BaseLabelItem* Clone() const = 0;
  virtual void CopyFromLabel(const BaseLabelItem& other);
  // Whether the text textures exist; registers the missing ones as required.
  virtual bool CheckTextTexture(TgRenderContext* context);

  // What a layout looks at in each candidate first (these fields and the
  // description's measured ones, within its first 128 bytes), then what it
  // does not read.
  Road* road = nullptr;  // not owned
  float opacity = 0;
  float priority = 3.0f;
  uint32_t kind = 0;
  uint8_t alwaysShown = 0;
  uint8_t kept = 0;
  // A point item's P20 position and icon (see PointLabelItem), kept here
  // beside the fields above: a layout reads them of every candidate, and so
  // they share its first lines with the measured text. Unused by line items.
  int32_t x20 = 0, y20 = 0;
  uint32_t iconWidth = 0, iconHeight = 0;
  int32_t iconId = 0;
  uint8_t iconOnly = 0, boxed = 0;
  LabelDesc desc;
  const VmapStyleRecord* style = nullptr;  // not owned
  uint32_t styleLevel = 0;
  uint8_t filteredZoom = 0;
  uint8_t upright = 1;
  // 1 for an item made from a grid's candidates: it is drawn only where a
  // grid drawn in the frame lays the ground under it (see DrawLabels).
  uint8_t fromGrid = 0;
  std::vector<int64_t> subwayIds;
  // A placed name shortened to fit its place has a hash code of its own (its
  // text's texture differs); the layouts still know it by the hash code of
  // the whole name, kept here (0: the name is whole).
  uint32_t wholeHash = 0;
};

class PointLabelItem : public BaseLabelItem {
 public:
  int GetLabelShapeType() const override { return 0; }
  void Draw(TgRenderContext* context) override;
  BaseLabelItem* Clone() const override { return new PointLabelItem(*this); }

  // The icon's cell in the 10-column icon atlas and its size (icon size in
  // pixels x icon scale); id 0 leaves the item without icon.
  virtual void SetIconId(int id, float iconSize);
  int GetIconid() const { return iconId; }
  uint32_t GetIconWidth() const { return iconWidth; }
  uint32_t GetIconHeight() const { return iconHeight; }

  // The text quad at window point (wx, wy), moved from it by the anchor and
  // the icon gap; textured with the text's rectangle of its texture.
  void DrawText(TgRenderContext* context, const TextTextureRef& text, float wx, float wy, float gapX, float gapY);
  void DrawIcon(TgRenderContext* context, float wx, float wy, float width, float height);
  // The gap DrawText leaves for the icon at a zoom and screen scale: the
  // text's centre moves half of it, besides half its own size, from the
  // point; 0 without an icon.
  float TextGap(float zoom, float screenScale) const;
  // The window position of the item's P20 position; false behind the eye.
  bool WindowPosition(const MapState& camera, float* wx, float* wy) const;

  // Its position and icon (x20, y20, iconWidth, iconHeight, iconId,
  // iconOnly, boxed) are among the base fields, where a layout reads them.
  uint8_t selectable = 0;
  float iconScale = 1.0f;
  float rectWidth = 0, rectHeight = 0;
  double rectX20 = 0, rectY20 = 0;  // placed rectangle: P20 of its corner
  uint64_t featureId = 0;
  char indoorId[20] = {};
  float iconTex[8] = {};
  // An indoor POI's room: the outline (level-20 x, y pairs) of the floor's
  // room that holds its point; its name is placed within it. Shared by the
  // clones.
  std::shared_ptr<const std::vector<int32_t>> room20;
};

// A text centred on its icon: road shields (kind 4) and icon-centre POIs.
class IconCenterLabelItem : public PointLabelItem {
 public:
  void Draw(TgRenderContext* context) override;
  BaseLabelItem* Clone() const override { return new IconCenterLabelItem(*this); }
  void SetIconId(int id, float iconSize) override;
};

// A coloured dot without text: the icon shape in the halo colour, and over
// it, scaled by the icon scale, in the text colour; as wide as the font size.
class ColorIconLabelItem : public PointLabelItem {
 public:
  void Draw(TgRenderContext* context) override;
  BaseLabelItem* Clone() const override { return new ColorIconLabelItem(*this); }
  void SetIconId(int id, float iconSize) override;
};

// A large icon (ids above 2000, from the big icon atlas: 4 columns of
// 0.25 x 0.125) standing on its point, its text centred below the point.
// Without the big icon texture it shows nothing.
class BigIconLabelItem : public PointLabelItem {
 public:
  void Draw(TgRenderContext* context) override;
  BaseLabelItem* Clone() const override { return new BigIconLabelItem(*this); }
};

// A subway station bubble: the text in a rounded capsule.
class PointRoadLineLabel : public PointLabelItem {
 public:
  void Draw(TgRenderContext* context) override;
  BaseLabelItem* Clone() const override { return new PointRoadLineLabel(*this); }
  // Bubble size in pixels.
  float BubbleWidth(float screenScale) const { return desc.displayWidth + 10 * screenScale; }
  float BubbleHeight(float screenScale) const { return desc.displayHeight + 5 * screenScale; }

  uint32_t outerColor = 0, innerColor = 0;
};

class LineLabelItem : public BaseLabelItem {
 public:
  int GetLabelShapeType() const override { return 1; }
  void Draw(TgRenderContext* context) override;
  BaseLabelItem* Clone() const override { return new LineLabelItem(*this); }
  bool CheckTextTexture(TgRenderContext* context) override;

  // Makes `n` per-character records (texts from the label's name).
  void ResetChars(int n);
  // Reversed when the screen heading from the first to the last character
  // lies in [135, 315] degrees; for alphabetic names (see FlowsWithText) in
  // (90, 270], so they read left to right or top to bottom.
  bool CheckRevert(const MapState& camera) const;
  // Alphabetic names (no CJK character): their glyphs turn with the road
  // like letters on a line of text; CJK glyphs are folded to stay upright.
  bool FlowsWithText() const;
  // Screen headings per character: ends from the end segments, inner ones
  // the mean of the segments on both sides.
  void ReCaculateAngles(const MapState& camera);
  // The drawn angle of each character slot (degrees, screen, y down) after
  // folding so glyphs stay upright and words do not flip part-way; for
  // alphabetic names the road's heading itself.
  void FoldAngles(std::vector<float>* out) const;
  // The window positions of the character slots (the reversed ones while
  // the label reads reversed).
  bool SlotWindowPositions(const MapState& camera, std::vector<float>* xy) const;
  // Whether neighbouring glyphs still stand at least most of their advances
  // apart on screen under `camera` (a tilt since the layout draws the far
  // part of a road shorter, and full-size glyphs there would run into each
  // other), and at most about 1.3 advances (a camera come nearer on a
  // tilted view draws the ground under the name larger, its glyphs spread).
  bool GlyphsSpacedOnScreen(const MapState& camera) const;
  // Whether some neighbouring glyphs stand more than about 1.3 advances
  // apart under `camera`: drawn so, the name reads as single letters.
  bool GlyphsSpreadOnScreen(const MapState& camera) const;
  // The least and the most distance on screen between neighbouring glyphs,
  // each in their advances; false when a glyph lies behind the eye.
  bool GlyphSpacing(const MapState& camera, float* least, float* most) const;
  static constexpr float kLeastSpacing = 0.85f, kMostSpacing = 1.3f;
  // The GL places of the slots as drawn now.
  const std::vector<float>& SlotPositions() const {
    return reversed != 0 && glPosReversed.size() == glPos.size() ? glPosReversed : glPos;
  }

  std::vector<LabelDesc> chars;
  std::vector<float> glPos;    // x, y per character
  // x, y per slot when the label reads reversed: slot i holds the glyph of
  // character count - 1 - i, spaced by its own advance. Empty: glPos.
  std::vector<float> glPosReversed;
  // The camera zoom the glyphs were spaced for: at another zoom their places
  // on the ground stand closer or further apart on screen.
  float placedZoom = 0;
  std::vector<int64_t> p20;    // x, y per character
  int32_t count = 0;
  float angleRotation = -999.0f;
  std::vector<float> angles;
  std::vector<float> vertices;  // 12 floats per character
  uint8_t reversed = 0;
};

// Builders from the style sheet. Null when the style gives no label. The
// point builder makes an IconCenterLabelItem for kind 8, a
// ColorIconLabelItem for display type 4 and a BigIconLabelItem for icon ids
// above 2000 (sized by `bigIconSize`).
PointLabelItem* GenPointLabelWithStyle(const VmapStyleRecord* record, int level, uint32_t tileAnchor, uint32_t kind,
                                       float labelScale, float iconSize, float bigIconSize = 0);
LineLabelItem* GenLineLabelWithStyle(const char* name, const VmapStyleRecord* record, int level, uint32_t kind,
                                     float labelScale);
IconCenterLabelItem* GenRoadShieldLabelWithStyle(const char* text, const VmapStyleRecord* record, int level,
                                                 float labelScale, float iconSize);
PointRoadLineLabel* GenPointLabelWithLineLabel(const LineLabelItem& line, uint32_t kind);

// A capsule of w x h window pixels centred at (cx, cy): a band with round
// ends of radius h / 2, untextured, in the colour's RGB with `alpha`.
void DrawRoundBackground(float cx, float cy, float w, float h, uint32_t rgb, float alpha);

// The labels pass: a window-pixel projection with blending, and its end.
void LabelsBeginDraw(const MapState& camera);
void LabelsEndDraw();
