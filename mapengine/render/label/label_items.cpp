/*
 * Builds map labels from style records and draws them with OpenGL ES 1 in window pixels. A builder
 * picks the item class, copies colours, font size and icon from the style, and line labels,
 * shields and bubbles also get their text and hash key here. Drawing runs between LabelsBeginDraw
 * and LabelsEndDraw: an item checks that its text textures exist, asks for missing ones and skips
 * the frame, then projects its position and draws icon, background and text. Line labels also
 * choose a reading direction and turn each glyph along the road. Draw calls share the GL texture,
 * colour and array state, so each helper sets what it depends on.
 */
#include "mapengine/render/label/label_items.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/geometry/tv_geometry_utils.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/style/tv_vmap_v4_style_cache.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

// Asks the host for a missing icon texture through the engine's
// transfer-parameter callback: {9001, texture id, 0, 0, 0}. The host may
// answer by setting the texture before the callback returns.
void AskHostForLabelTexture(TgRenderContext* context, int32_t textureId) {
  VmapEngine* engine = context->GetEngine();
  // Without an engine or a callback nothing is asked, and the texture just stays missing.
  if (engine == nullptr || engine->transferParamFn == nullptr) return;
  const int32_t record[5] = {9001, textureId, 0, 0, 0};
  engine->transferParamFn(engine->transferParamContext, record, 5);
}

// The top byte of the colour is ignored and the caller gives the alpha: 0x3366CC sets 0.2, 0.4,
// 0.8.
void Colour(uint32_t argb, float alpha) {
  glColor4f(((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f, (argb & 0xff) / 255.0f, alpha);
}

// The corners of a window-pixel quad centred at (cx, cy), turned by `angle`
// degrees: lower left, lower right, upper right, upper left (y down: lower
// is +h/2).
void QuadCorners(float cx, float cy, float w, float h, float angle, float xy[8]) {
  // As y grows downwards, a positive angle turns the quad clockwise on screen: at 90 degrees the
  // middle of its right edge lies straight below the centre.
  const float a = angle * 3.141592f / 180.0f;
  const float c = std::cos(a), sn = std::sin(a);
  const float corners[4][2] = {{-w / 2, h / 2}, {w / 2, h / 2}, {w / 2, -h / 2}, {-w / 2, -h / 2}};
  for (int i = 0; i < 4; ++i) {
    xy[2 * i] = cx + corners[i][0] * c - corners[i][1] * sn;
    xy[2 * i + 1] = cy + corners[i][0] * sn + corners[i][1] * c;
  }
}

// Texture coordinates of the quad's corners for a text's rectangle.
void QuadTexCoords(const TextTextureRef& text, float st[8]) {
  // In the corner order of QuadCorners, so t1 belongs to the lower edge and t0 to the upper.
  // Changing one order without the other flips or twists the text.
  const float v[8] = {text.s0, text.t1, text.s1, text.t1, text.s1, text.t0, text.s0, text.t0};
  std::copy(v, v + 8, st);
}

// The quad drawn as a fan, untextured.
void DrawQuad(float cx, float cy, float w, float h, float angle) {
  float xy[8];
  QuadCorners(cx, cy, w, h, angle, xy);
  // GL keeps only the pointer to this local array, so the draw call has to come before the
  // function returns.
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// The quad drawn as a fan with the text's rectangle of its texture.
void DrawTextQuad(const TextTextureRef& text, float cx, float cy, float w, float h, float angle) {
  // Without a texture name the quad is filled with the current colour.
  if (text.name == 0) {
    DrawQuad(cx, cy, w, h, angle);
    return;
  }
  float xy[8], st[8];
  QuadCorners(cx, cy, w, h, angle, xy);
  QuadTexCoords(text, st);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, text.name);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, st);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// Never turned, so the corners are worked out directly, in the same order as QuadCorners and the
// iconTex coordinates.
void DrawTexturedQuad(uint32_t texture, float cx, float cy, float w, float h, const float st[8]) {
  const float xy[8] = {cx - w / 2, cy + h / 2, cx + w / 2, cy + h / 2, cx + w / 2, cy - h / 2, cx - w / 2, cy - h / 2};
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glTexCoordPointer(2, GL_FLOAT, 0, st);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

// Null without a context or label maker. The Draw methods use the result unchecked only after
// CheckTextTexture has returned true, which proves there is a cache.
CTextTextureCache* Textures(TgRenderContext* context) {
  return context != nullptr && context->labelMaker != nullptr ? &context->labelMaker->TextureCache() : nullptr;
}

// Null for a level outside 1 to 20 and, through the cast, for a style item of another type.
const VmapPoiStyleItem* PoiItem(const VmapStyleRecord* record, int level) {
  if (record == nullptr || level < 1 || level > 20) return nullptr;
  return dynamic_cast<const VmapPoiStyleItem*>(record->GetStyleItem(level));
}

// ASCII and full-width parentheses; FoldAngles keeps these turned along the road.
bool IsParenthesis(uint16_t c) { return c == '(' || c == ')' || c == 0xFF08 || c == 0xFF09; }

float Wrap360(float a) {
  // fmod keeps the sign of its argument, so -30 stays -30 here and the next line makes it 330.
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  return a;
}

// Offset that keeps a glyph at screen heading `a` upright, by range.
int FoldRange(float a) {
  // Four quarter turns centred on 0, 90, 180 and 270 degrees. The limits 45 and 315 belong to
  // range 0, and 135 and 225 to range 2.
  if (a <= 45.0f || a >= 315.0f) return 0;
  if (a < 135.0f) return 1;
  if (a <= 225.0f) return 2;
  return 3;
}

float FoldOffset(int range) {
  // Each offset brings its range back to within 45 degrees of upright: 100 in range 1 becomes 10,
  // and 200 in range 2 becomes 380, which is 20.
  static const float offsets[4] = {0.0f, -90.0f, 180.0f, 90.0f};
  return offsets[range];
}

float Signed180(float a) {
  // The result lies above -180 and up to 180, so the difference between headings 5 and 355 is 10
  // or -10, not 350.
  a = Wrap360(a);
  return a > 180.0f ? a - 360.0f : a;
}

}  // namespace

// Saves both matrices, which LabelsEndDraw pops, so the two calls must be paired.
void LabelsBeginDraw(const MapState& camera) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Bottom and top are swapped on purpose: y = viewportY falls on the top edge, so window
  // coordinates with y down can be passed to GL as they are.
  glOrthof(static_cast<float>(camera.viewportX), static_cast<float>(camera.viewportX + camera.viewportW),
           static_cast<float>(camera.viewportY + camera.viewportH), static_cast<float>(camera.viewportY), -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // LabelsEndDraw does not undo the depth, culling and blend settings; code drawing afterwards has
  // to set what it needs.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Multiplies textures by the current colour. Text is therefore drawn in white with an alpha,
  // which fades it without changing its colours.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

void LabelsEndDraw() {
  // The items may leave texturing, the texture coordinate array and a faded colour behind, so
  // these are put back. The vertex array stays enabled.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// ---- base ----

void BaseLabelItem::CopyFromLabel(const BaseLabelItem& o) {
  // Copies fields of the base item only: the icon of a point item or the glyphs of a line item
  // have to be set separately. The description is copied whole, with its key, hash and measured
  // size.
  road = o.road;
  desc = o.desc;
  style = o.style;
  styleLevel = o.styleLevel;
  opacity = o.opacity;
  priority = o.priority;
  filteredZoom = o.filteredZoom;
  upright = o.upright;
  alwaysShown = o.alwaysShown;
  kept = o.kept;
  subwayIds = o.subwayIds;
  kind = o.kind;
  fromGrid = o.fromGrid;
  wholeHash = o.wholeHash;
}

bool BaseLabelItem::CheckTextTexture(TgRenderContext* context) {
  CTextTextureCache* cache = Textures(context);
  if (cache == nullptr) return false;
  // An index of 0 means the texture does not exist yet. The text is then asked for, and the caller
  // draws nothing until a later frame finds it.
  if (cache->GetTextTextureIndex(&desc) != 0) return true;
  cache->AddRequiredString(desc);
  return false;
}

// ---- point items ----

void PointLabelItem::SetIconId(int id, float iconSize) {
  iconId = id;
  // No icon: the zero width also makes TextGap return 0 and DrawIcon return at once.
  if (id <= 0) {
    iconWidth = iconHeight = 0;
    return;
  }
  float s0, t0, ds, dt;
  // Two icon sheets with different grids, both counted row by row. Ids above 2000 use 4 columns
  // and rows of an eighth: 2006 is cell 5, so column 1, row 1, at (0.25, 0.125). Other ids use 10
  // columns: 12 is cell 11, also column 1, row 1, at (0.09375, 0.046875).
  if (id > 2000) {
    s0 = static_cast<float>((id - 2001) % 4) * 0.25f;
    t0 = static_cast<float>((id - 2001) / 4) * 0.125f;
    ds = 0.25f;
    dt = 0.125f;
  } else {
    s0 = static_cast<float>((id - 1) % 10) * 0.09375f;
    t0 = static_cast<float>((id - 1) / 10) * 0.046875f;
    ds = 0.09375f;
    dt = 0.046875f;
  }
  // Lower left, lower right, upper right, upper left.
  const float st[8] = {s0, t0 + dt, s0 + ds, t0 + dt, s0 + ds, t0, s0, t0};
  std::copy(st, st + 8, iconTex);
  // iconScale has to be set before this call. A size of 24 at scale 1.25 gives 30; a negative
  // product is raised to 0 before the cast to unsigned.
  iconWidth = iconHeight = static_cast<uint32_t>(std::max(0.0f, iconSize * iconScale));
}

bool PointLabelItem::WindowPosition(const MapState& camera, float* wx, float* wy) const {
  float gx = 0, gy = 0;
  // Goes from map coordinates through GL coordinates to the window. When the last step fails the
  // result is false, and the Draw methods leave the item out.
  camera.P20toGLcoordinate(x20, y20, &gx, &gy);
  return camera.GetWinWithGL(gx, gy, wx, wy);
}

void PointLabelItem::DrawIcon(TgRenderContext* context, float wx, float wy, float width, float height) {
  if (iconId <= 0 || width <= 0) return;
  // Indoor POIs draw from the indoor icon texture (id 31), asked for while
  // it is missing; no icon until it is there.
  const bool indoor = kind == kLabelIndoorPoi;
  const int slot = indoor ? kTexIndoorIcons : iconId > 2000 ? kTexSpare : kTexIcons;
  if (indoor && context->textures[slot] == 0) AskHostForLabelTexture(context, 31);
  // Read after the request, because the host may have set the texture during the callback; the
  // icon then shows in this same frame.
  const uint32_t texture = context->textures[slot];
  if (texture == 0) return;
  glColor4f(1, 1, 1, opacity);
  DrawTexturedQuad(texture, wx, wy, width, height, iconTex);
}

void PointLabelItem::DrawText(TgRenderContext* context, const TextTextureRef& text, float wx, float wy, float gapX,
                              float gapY) {
  const float w = desc.displayWidth, h = desc.displayHeight;
  float cx = wx, cy = wy;
  // The anchor says on which side of the point the text lies, so top moves it up, to a smaller y.
  // The gap spans the whole icon, and half of it leads from the centre to the edge: a 100-pixel
  // text right of a 40-pixel icon is centred 50 + 20 = 70 pixels away and starts at 20, the icon's
  // edge.
  switch (desc.anchor) {
    case kLabelAnchorTop: cy -= h / 2 + gapY / 2; break;
    case kLabelAnchorBottom: cy += h / 2 + gapY / 2; break;
    case kLabelAnchorRight: cx += w / 2 + gapX / 2; break;
    case kLabelAnchorLeft: cx -= w / 2 + gapX / 2; break;
    default: break;
  }
  const float s = context->screenScale;
  // The box is larger than the text by one screen-scaled pixel in all, half of it on each side.
  // Its fill goes under the text and uses the alpha of the box colour.
  if (boxed) {
    Colour(desc.boxColor, (desc.boxColor >> 24) / 255.0f * opacity);
    DrawQuad(cx, cy, w + s, h + s, 0);
  }
  glColor4f(1, 1, 1, opacity);
  DrawTextQuad(text, cx, cy, w, h, 0);
  if (boxed) {
    // The outline comes after the text and ignores the alpha byte of the box colour, so it stays
    // visible round a translucent fill.
    Colour(desc.boxColor, opacity);
    const float xy[8] = {cx - (w + s) / 2, cy - (h + s) / 2, cx + (w + s) / 2, cy - (h + s) / 2,
                         cx + (w + s) / 2, cy + (h + s) / 2, cx - (w + s) / 2, cy + (h + s) / 2};
    // Drawing the text has turned texturing on, which would otherwise colour the outline from the
    // text's texture.
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glDrawArrays(GL_LINE_LOOP, 0, 4);
  }
}

void PointLabelItem::Draw(TgRenderContext* context) {
  if (context == nullptr) return;
  TextTextureRef text;
  if (!iconOnly) {
    // Checked before the icon is drawn, so icon and name appear together and not one frame after
    // the other.
    if (!CheckTextTexture(context)) return;
    Textures(context)->GetTextTexture(&desc, &text);
  }
  const MapState& camera = context->GetMapState();
  float wx = 0, wy = 0;
  if (!WindowPosition(camera, &wx, &wy)) return;
  // With the sky in view, labels that are always shown are left out in the top third of the
  // viewport: for a height of 900 starting at 0, where y is below 300.
  if (alwaysShown && camera.sky && wy < camera.viewportY + camera.viewportH / 3.0f) return;
  DrawIcon(context, wx, wy, static_cast<float>(iconWidth), static_cast<float>(iconWidth));
  if (iconOnly || text.name == 0) return;
  const float gap = TextGap(camera.zoom, context->screenScale);
  DrawText(context, text, wx, wy, gap, gap);
}

float PointLabelItem::TextGap(float zoom, float screenScale) const {
  // Without an icon the text touches the point itself.
  if (iconWidth == 0) return 0;
  // An indoor POI's name stands beside its icon, a pixel of the screen
  // scale clear of it, as its placement rectangle has it: the indoor icons
  // fill their cells, so the name drawn into the icon's edge would cover
  // its first letter.
  if (kind == kLabelIndoorPoi) return static_cast<float>(iconWidth) + 2 * screenScale;
  // A map POI's name starts at its icon's edge, where its placement
  // rectangle measured it (the icon's width beside the text's): drawn
  // closer, its last or first letter would run under the icon.
  (void)zoom;
  return static_cast<float>(iconWidth);
}

void IconCenterLabelItem::SetIconId(int id, float iconSize) {
  PointLabelItem::SetIconId(id, iconSize);
  // Reads the style and the kind, so both must be set before the icon id.
  const bool plainShield = style != nullptr && style->FirstKey() == 40001 && style->SecondKey() == 2800;
  if (kind == kLabelRoadShield && !plainShield) {
    // The larger shield leaves room for its text: a size of 24 becomes 36.
    iconWidth = static_cast<uint32_t>(iconWidth * 1.5f);
    iconHeight = static_cast<uint32_t>(iconHeight * 1.5f);
  }
}

void IconCenterLabelItem::Draw(TgRenderContext* context) {
  if (context == nullptr || !CheckTextTexture(context)) return;
  TextTextureRef text;
  Textures(context)->GetTextTexture(&desc, &text);
  const MapState& camera = context->GetMapState();
  float wx = 0, wy = 0;
  if (!WindowPosition(camera, &wx, &wy)) return;
  DrawIcon(context, wx, wy, static_cast<float>(iconWidth), static_cast<float>(iconHeight));
  // The share of the icon's width that its text may fill: 36 pixels leave a shield 24.48.
  const float share = kind == kLabelRoadShield ? 0.68f : kind == kLabelIconCentre ? 0.48f : 1.0f;
  const float fit = iconWidth * share;
  if (iconWidth > 0 && desc.displayWidth > fit && desc.displayWidth > 0) {
    // The height is scaled first, as it needs the old width: a text of 40 by 20 in 24.48 becomes
    // 24 by 12. The smaller size stays in the description, and since 24 is below 24.48 the next
    // frame does not shrink it again.
    desc.displayHeight = static_cast<uint16_t>(desc.displayHeight * fit / desc.displayWidth);
    desc.displayWidth = static_cast<int16_t>(fit);
  }
  const uint32_t anchor = desc.anchor;
  // DrawText places by the anchor, so it is set to the centre for this call only and the item's
  // own anchor is put back after it.
  desc.anchor = kLabelAnchorCenter;
  DrawText(context, text, wx, wy, 0, 0);
  desc.anchor = anchor;
}

void PointRoadLineLabel::Draw(TgRenderContext* context) {
  if (context == nullptr || !CheckTextTexture(context)) return;
  TextTextureRef text;
  Textures(context)->GetTextTexture(&desc, &text);
  const MapState& camera = context->GetMapState();
  float wx = 0, wy = 0;
  // The point is the centre of both the bubble and its text.
  if (!WindowPosition(camera, &wx, &wy)) return;
  // Behind a subway selection that does not hold its line, a station fades.
  float alpha = opacity;
  if (kind == kLabelSubwayStation && opacity > 0.3f && context->isInMapMode(1) == 2 &&
      !context->isInSelectedSubwayIds(&subwayIds)) {
    alpha = 0.3f;
    opacity = 0.65f;
  }
  const float s = context->screenScale;
  const float w = BubbleWidth(s), h = BubbleHeight(s);
  // Three capsules: outer colour, 6 pixels smaller in the inner colour, 8
  // pixels smaller in the outer colour.
  const float sizes[3][2] = {{w, h}, {w - 6, h - 6}, {w - 8, h - 8}};
  const uint32_t colours[3] = {outerColor, innerColor, outerColor};
  for (int i = 0; i < 3; ++i)
    DrawRoundBackground(wx, wy, std::max(0.0f, sizes[i][0]), std::max(0.0f, sizes[i][1]), colours[i], alpha);
  glColor4f(1, 1, 1, alpha);
  DrawTextQuad(text, wx, wy, desc.displayWidth, desc.displayHeight, 0);
}

void DrawRoundBackground(float cx, float cy, float w, float h, uint32_t rgb, float alpha) {
  // Written as a negated comparison so that NaN sizes are turned away too, along with zero ones.
  if (!(w > 0) || !(h > 0)) return;
  constexpr int kArc = 10;  // segments of each round end
  // A capsule of 60 by 20 has r = 10 and a body of 40, so its round ends are centred 20 pixels
  // either side of the middle. When it is taller than wide, the body is 0 and a circle as wide as
  // w is drawn.
  const float r = std::min(h, w) / 2, body = std::max(0.0f, w - 2 * r);
  // A fan from the centre: the right end from top to bottom, the left end
  // from bottom to top (y grows downwards), back to the first rim point.
  float xy[2 * (2 * (kArc + 1) + 2)];
  // The array holds 24 points: the centre, 11 on each round end and the repeated first rim point.
  // The straight sides come from joining the two ends, so a change to the point order breaks the
  // outline.
  int n = 0;
  xy[n++] = cx;
  xy[n++] = cy;
  for (int end = 0; end < 2; ++end) {
    const float ex = cx + (end == 0 ? body / 2 : -body / 2);
    for (int k = 0; k <= kArc; ++k) {
      const float a = (end == 0 ? -1.5707963f : 1.5707963f) + 3.1415926f * static_cast<float>(k) / kArc;
      xy[n++] = ex + r * std::cos(a);
      xy[n++] = cy + r * std::sin(a);
    }
  }
  // Indices 2 and 3 hold the first rim point, just after the centre; repeating it closes the fan.
  xy[n++] = xy[2];
  xy[n++] = xy[3];
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  Colour(rgb, alpha);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glDrawArrays(GL_TRIANGLE_FAN, 0, n / 2);
}

void ColorIconLabelItem::SetIconId(int id, float iconSize) {
  PointLabelItem::SetIconId(id, iconSize);
  // The base call works out the texture cell, then the size is replaced by the font size, which
  // must already be set. iconScale is applied in Draw instead.
  if (id > 0) iconWidth = iconHeight = desc.fontSize;
}

void ColorIconLabelItem::Draw(TgRenderContext* context) {
  // Needs no text texture, as this item shows only its icon.
  if (context == nullptr || iconId <= 0) return;
  const uint32_t texture = context->textures[kTexIcons];
  if (texture == 0) return;
  const MapState& camera = context->GetMapState();
  float wx = 0, wy = 0;
  if (!WindowPosition(camera, &wx, &wy)) return;
  // The smaller of the halo's alpha and the item's opacity: a halo alpha of 128 at full opacity
  // gives about 0.5.
  const float alpha = std::min(static_cast<float>(desc.haloColor >> 24), opacity * 255.0f) / 255.0f;
  const float size = static_cast<float>(iconWidth);
  // The same icon is drawn twice, first at full size in the halo colour, then scaled by iconScale
  // in the text colour. A scale below 1 leaves the halo showing as a rim.
  Colour(desc.haloColor, alpha);
  DrawTexturedQuad(texture, wx, wy, size, size, iconTex);
  Colour(desc.textColor, alpha);
  DrawTexturedQuad(texture, wx, wy, size * iconScale, size * iconScale, iconTex);
}

void BigIconLabelItem::Draw(TgRenderContext* context) {
  if (context == nullptr) return;
  // Nothing until the big icon texture (id 20) is there; asked for while
  // it is missing.
  if (context->textures[kTexSpare] == 0) AskHostForLabelTexture(context, 20);
  // Read again after the request, since the host may have answered inside the callback. The name
  // waits for this texture as well.
  const uint32_t icons = context->textures[kTexSpare];
  if (icons == 0) return;
  TextTextureRef text;
  if (!iconOnly) {
    if (!CheckTextTexture(context)) return;
    Textures(context)->GetTextTexture(&desc, &text);
  }
  const MapState& camera = context->GetMapState();
  float wx = 0, wy = 0;
  if (!WindowPosition(camera, &wx, &wy)) return;
  const float size = static_cast<float>(iconWidth);
  if (iconId > 0 && size > 0) {
    glColor4f(1, 1, 1, opacity);
    // The icon stands on the point and the name hangs below it: a 64-pixel icon is centred 32
    // pixels above, and the text's top edge lies at the point.
    DrawTexturedQuad(icons, wx, wy - size / 2, size, size, iconTex);
  }
  if (iconOnly || text.name == 0) return;
  glColor4f(1, 1, 1, opacity);
  DrawTextQuad(text, wx, wy + desc.displayHeight / 2.0f, desc.displayWidth, desc.displayHeight, 0);
}

// ---- line items ----

void LineLabelItem::ResetChars(int n) {
  // Sizes every per-glyph array for n slots and clears the glyphs, so their descriptions and
  // positions have to be filled in again. A negative n counts as 0.
  count = std::max(0, n);
  chars.assign(static_cast<size_t>(count), LabelDesc());
  glPos.assign(static_cast<size_t>(count) * 2, 0);
  glPosReversed.clear();
  p20.assign(static_cast<size_t>(count) * 2, 0);
  angles.assign(static_cast<size_t>(count), 0);
  vertices.assign(static_cast<size_t>(count) * 12, 0);
  // A mark that no angles exist yet; Draw compares with exactly this value and then works them
  // out.
  angleRotation = -999.0f;
  reversed = 0;
}

bool LineLabelItem::CheckTextTexture(TgRenderContext* context) {
  CTextTextureCache* cache = Textures(context);
  if (cache == nullptr || count == 0) return false;
  bool all = true;
  // Goes on after a missing glyph, so that one pass asks for all of them and the label need not
  // wait a frame for each.
  for (LabelDesc& d : chars) {
    if (cache->GetTextTextureIndex(&d) == 0) {
      cache->AddRequiredString(d);
      all = false;
    }
  }
  return all;
}

bool LineLabelItem::SlotWindowPositions(const MapState& camera, std::vector<float>* xy) const {
  // Two floats per slot. If a single position can't be projected the whole result is false, and
  // the array is then only partly filled.
  xy->assign(static_cast<size_t>(count) * 2, 0);
  const std::vector<float>& at = SlotPositions();
  if (at.size() < static_cast<size_t>(count) * 2) return false;
  for (int i = 0; i < count; ++i)
    if (!camera.GetWinWithGL(at[2 * i], at[2 * i + 1], &(*xy)[2 * i], &(*xy)[2 * i + 1])) return false;
  return true;
}

bool LineLabelItem::GlyphSpacing(const MapState& camera, float* least, float* most) const {
  *least = *most = 1;
  // A single glyph has no neighbour, so both ratios stay 1.
  if (count < 2) return true;
  std::vector<float> xy;
  if (!SlotWindowPositions(camera, &xy) || chars.size() < static_cast<size_t>(count)) return false;
  // Slot i holds character i, or count - 1 - i while the label reads
  // reversed.
  auto width = [&](int slot) {
    return static_cast<float>(chars[static_cast<size_t>(reversed != 0 ? count - 1 - slot : slot)].displayWidth);
  };
  *least = 1e30f;
  *most = 0;
  for (int i = 0; i + 1 < count; ++i) {
    // Two glyphs just touch when their centres are half of each width apart. Widths of 24 and 24
    // need 24 pixels, so a distance of 30 gives 1.25. The floor of 1 avoids dividing by zero for
    // glyphs without a width.
    const float need = std::max(1.0f, (width(i) + width(i + 1)) / 2.0f);
    const float have = std::hypot(xy[2 * i + 2] - xy[2 * i], xy[2 * i + 3] - xy[2 * i + 1]);
    *least = std::min(*least, have / need);
    *most = std::max(*most, have / need);
  }
  return true;
}

bool LineLabelItem::GlyphsSpacedOnScreen(const MapState& camera) const {
  float least = 0, most = 0;
  // False as well when a slot can't be projected. GlyphsSpreadOnScreen does the same, so a false
  // from one does not mean a true from the other.
  return GlyphSpacing(camera, &least, &most) && least >= kLeastSpacing && most <= kMostSpacing;
}

bool LineLabelItem::GlyphsSpreadOnScreen(const MapState& camera) const {
  float least = 0, most = 0;
  return GlyphSpacing(camera, &least, &most) && most > kMostSpacing;
}

bool LineLabelItem::CheckRevert(const MapState& camera) const {
  if (count < 2) return false;
  std::vector<float> xy;
  if (!SlotWindowPositions(camera, &xy)) return false;
  // The direction from the first slot to the last decides for the whole label, whatever bends lie
  // between.
  const float heading = TvGeometryUtils::GetAngle(xy[0], xy[1], xy[2 * (count - 1)], xy[2 * (count - 1) + 1]);
  // Text that runs along the road turns round when it would stand on its head, beyond 90 degrees.
  // Upright CJK glyphs switch at 135 and 315 instead: at 120 only Latin text reverses, at 300 only
  // CJK, and at 180 both.
  if (FlowsWithText()) return heading > 90.0f && heading <= 270.0f;
  return heading >= 135.0f && heading <= 315.0f;
}

bool LineLabelItem::FlowsWithText() const {
  // Folding letters upright stacks them across the road (and a road near 45
  // degrees gets them turned against the reading direction); only CJK
  // glyphs read well that way.
  for (const LabelDesc& c : chars)
    if (c.Name()[0] >= 0x2E80) return false;
  return true;
}

void LineLabelItem::ReCaculateAngles(const MapState& camera) {
  // Angles belong to slots, not characters, and follow slot order; FoldAngles adds the half turn
  // of a reversed label.
  angles.assign(static_cast<size_t>(count), 0);
  // Remembered so that Draw can tell how far the map has turned since.
  angleRotation = camera.rotation;
  if (count < 2) return;
  std::vector<float> xy;
  if (!SlotWindowPositions(camera, &xy)) return;
  std::vector<float> seg(static_cast<size_t>(count - 1));
  for (int i = 0; i + 1 < count; ++i)
    seg[static_cast<size_t>(i)] = TvGeometryUtils::GetAngle(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3]);
  // The end glyphs have one segment each and take its direction.
  angles[0] = seg.front();
  angles[static_cast<size_t>(count - 1)] = seg.back();
  for (int i = 1; i + 1 < count; ++i) {
    // The mean direction of the two segments, taken on the circle so 350
    // and 10 give 0, not 180.
    const float a = seg[static_cast<size_t>(i - 1)] * 3.141592f / 180.0f;
    const float b = seg[static_cast<size_t>(i)] * 3.141592f / 180.0f;
    angles[static_cast<size_t>(i)] =
        Wrap360(std::atan2(std::sin(a) + std::sin(b), std::cos(a) + std::cos(b)) * 180.0f / 3.141592f);
  }
}

void LineLabelItem::FoldAngles(std::vector<float>* out) const {
  out->assign(static_cast<size_t>(count), 0);
  const bool flows = FlowsWithText();
  int previousRange = -1;
  float previousRaw = 0;
  for (int slot = 0; slot < count; ++slot) {
    // In a reversed label the last character stands in the first slot: of 5 characters, slot 0
    // shows number 4.
    const int text = reversed ? count - 1 - slot : slot;
    const float raw = Wrap360(angles[static_cast<size_t>(slot)] + (reversed ? 180.0f : 0.0f));
    if (flows || IsParenthesis(chars[static_cast<size_t>(text)].Name()[0])) {
      (*out)[static_cast<size_t>(slot)] = raw;
      // Leaves the previous range alone, so a parenthesis inside a name does not break the
      // comparison between the glyphs around it.
      continue;
    }
    int range = FoldRange(raw);
    // Keeps the previous glyph's range while the road bends by less than 45 degrees and the glyph
    // stays within 90 of upright. After a glyph at 40 in range 0, one at 50 stays at 50 and does
    // not jump to 320; one at 95 does change range and is drawn at 5.
    if (previousRange >= 0 && range != previousRange && std::fabs(Signed180(raw - previousRaw)) < 45.0f &&
        std::fabs(Signed180(raw + FoldOffset(previousRange))) < 90.0f)
      range = previousRange;  // a word does not flip part-way
    (*out)[static_cast<size_t>(slot)] = Wrap360(raw + FoldOffset(range));
    previousRange = range;
    previousRaw = raw;
  }
}

void LineLabelItem::Draw(TgRenderContext* context) {
  if (context == nullptr || count == 0 || !CheckTextTexture(context)) return;
  const MapState& camera = context->GetMapState();
  const bool rev = CheckRevert(camera);
  // Angles are kept between frames and redone on the first draw, when the map has turned more than
  // 3 degrees, when the reading direction changes or when the context asks for it. After angles
  // taken at rotation 10, a rotation of 12 keeps them and 14 does not. Positions are projected
  // afresh each time.
  if (angleRotation == -999.0f || std::fabs(camera.rotation - angleRotation) > 3.0f || rev != (reversed != 0) ||
      context->IsRecalLabelsRequired()) {
    reversed = rev ? 1 : 0;
    ReCaculateAngles(camera);
  }
  std::vector<float> xy, drawn;
  if (!SlotWindowPositions(camera, &xy)) return;
  FoldAngles(&drawn);
  float alpha = opacity;
  // Subway lines fade to 0.65 at most in these modes; only the local alpha changes, so full
  // opacity returns when the mode ends.
  if ((kind == kLabelSubwayLine || kind == kLabelLine20010) &&
      (context->isInMapMode(0) != 0 || (context->isInMapMode(1) == 2 && !context->isInSelectedSubwayIds(&subwayIds))))
    alpha = std::min(alpha, 0.65f);
  CTextTextureCache* cache = Textures(context);
  // The glyphs that follow one another on one texture (a text page holds
  // most of them) go in one draw, as two triangles each, split the way the
  // fan of a single quad splits.
  std::vector<float> quads(static_cast<size_t>(count) * 24);
  // One buffer split in two: each glyph needs 6 vertices of 2 floats, 12 for positions in the
  // first half and 12 for texture coordinates in the second.
  float* batchXy = quads.data();
  float* batchSt = quads.data() + static_cast<size_t>(count) * 12;
  uint32_t batchTexture = 0;
  int batched = 0;
  auto flush = [&]() {
    if (batched == 0) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, batchTexture);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, batchXy);
    glTexCoordPointer(2, GL_FLOAT, 0, batchSt);
    glDrawArrays(GL_TRIANGLES, 0, batched * 6);
    batched = 0;
  };
  glColor4f(1, 1, 1, alpha);
  for (int slot = 0; slot < count; ++slot) {
    LabelDesc& d = chars[static_cast<size_t>(reversed ? count - 1 - slot : slot)];
    TextTextureRef text;
    if (!cache->GetTextTexture(&d, &text)) continue;
    // Has to run before batchTexture changes, because flush binds that texture for the glyphs
    // already collected. On the first glyph the batch is empty and it does nothing.
    if (text.name != batchTexture) flush();
    batchTexture = text.name;
    float corner[8], st[8];
    QuadCorners(xy[2 * slot], xy[2 * slot + 1], d.displayWidth, d.displayHeight, drawn[static_cast<size_t>(slot)],
                corner);
    QuadTexCoords(text, st);
    static constexpr int kSplit[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
      // Glyph 2, vertex 3 starts at 2 * 12 + 3 * 2 = 30, at the same index in both halves.
      const size_t at = static_cast<size_t>(batched) * 12 + static_cast<size_t>(k) * 2;
      batchXy[at] = corner[2 * kSplit[k]];
      batchXy[at + 1] = corner[2 * kSplit[k] + 1];
      batchSt[at] = st[2 * kSplit[k]];
      batchSt[at + 1] = st[2 * kSplit[k] + 1];
    }
    ++batched;
  }
  // Draws the last batch, which no change of texture has flushed.
  flush();
}

// ---- builders ----

PointLabelItem* GenPointLabelWithStyle(const VmapStyleRecord* record, int level, uint32_t tileAnchor, uint32_t kind,
                                       float labelScale, float iconSize, float bigIconSize) {
  // The caller owns the label and still has to give it a name and a position. Null comes back when
  // the level has no point style, or when the font size is 0 and the label is not icon-only.
  const VmapPoiStyleItem* item = PoiItem(record, level);
  if (item == nullptr) return nullptr;
  PointLabelItem* label = nullptr;
  // The order of the tests matters: an icon-centre label stays one even if its style has display
  // type 4 or a big icon.
  if (kind == kLabelIconCentre) {
    label = new IconCenterLabelItem();
  } else if (item->displayType == 4) {
    label = new ColorIconLabelItem();
  } else if (item->iconId > 2000) {
    label = new BigIconLabelItem();
    // Big icons have a size of their own; without one they take twice the normal size.
    iconSize = bigIconSize > 0 ? bigIconSize : 2 * iconSize;
  } else {
    label = new PointLabelItem();
  }
  label->kind = kind;
  label->style = record;
  label->styleLevel = static_cast<uint32_t>(level);
  // The display type sets the layout: 3 is a boxed text on the point, 2 an icon alone, 1 a text
  // beside the point on the side the tile asks for, or on the right if the tile's value is not one
  // of the four sides. Other types centre the text.
  switch (item->displayType) {
    case 3: label->boxed = 1; label->desc.anchor = kLabelAnchorCenter; break;
    case 2: label->iconOnly = 1; break;
    case 1:
      label->desc.anchor = (tileAnchor == kLabelAnchorTop || tileAnchor == kLabelAnchorRight ||
                            tileAnchor == kLabelAnchorBottom || tileAnchor == kLabelAnchorLeft)
                               ? tileAnchor
                               : static_cast<uint32_t>(kLabelAnchorRight);
      break;
    default: label->desc.anchor = kLabelAnchorCenter; break;
  }
  if (item->fontSize == 0 && !label->iconOnly) {
    delete label;
    return nullptr;
  }
  label->selectable = item->selectable;
  label->alwaysShown = item->alwaysShown;
  label->upright = item->upright;
  label->iconScale = item->iconScale;
  label->desc.textColor = item->textColor;
  label->desc.haloColor = item->haloColor;
  label->desc.boxColor = item->boxColor;
  // Two more than the scaled style size: 12 at scale 1.5 gives 17 + 2 = 19. The clamp keeps the
  // cast to uint8_t from wrapping.
  label->desc.fontSize = static_cast<uint8_t>(std::clamp(GetTrueFontSize(item->fontSize, labelScale) + 2, 0, 255));
  // Comes after the fields above because the SetIconId versions read iconScale, the font size, the
  // kind and the style.
  label->SetIconId(item->iconId, iconSize);
  return label;
}

LineLabelItem* GenLineLabelWithStyle(const char* name, const VmapStyleRecord* record, int level, uint32_t kind,
                                     float labelScale) {
  if (name == nullptr || name[0] == 0 || record == nullptr || level < 1 || level > 20) return nullptr;
  const auto* item = dynamic_cast<const VmaplineStyleItem*>(record->GetStyleItem(level));
  // A font size of 0 means the line carries no name at this level.
  if (item == nullptr || item->nameFontSize == 0) return nullptr;
  auto* label = new LineLabelItem();
  label->kind = kind;
  label->style = record;
  label->styleLevel = static_cast<uint32_t>(level);
  label->upright = 0;
  label->desc.textColor = item->nameColor;
  label->desc.haloColor = item->nameHaloColor;
  label->desc.fontSize = static_cast<uint8_t>(std::clamp(GetTrueFontSize(item->nameFontSize, labelScale) + 2, 0, 255));
  label->desc.SetNameUtf8(name);
  // Removes the split marks in place, then cuts the length to match: "Main^St" has 7 units and
  // becomes "MainSt" with 6. A name made only of marks ends up empty and gives no label.
  label->desc.CutName(g_word_delsplitflag(label->desc.MutableName(), label->desc.NameLength()));
  if (label->desc.NameLength() == 0) {
    delete label;
    return nullptr;
  }
  char suffix[40];
  // Halo colour and font size go into the key, so the same name in another style gets a different
  // hash. White with full alpha at size 14 adds ",-1,14". SetKeySuffix also replaces the hash
  // taken while the marks were still in the name.
  std::snprintf(suffix, sizeof(suffix), ",%d,%d", static_cast<int>(label->desc.haloColor), label->desc.fontSize);
  label->desc.SetKeySuffix(suffix);
  return label;
}

IconCenterLabelItem* GenRoadShieldLabelWithStyle(const char* text, const VmapStyleRecord* record, int level,
                                                 float labelScale, float iconSize) {
  const VmapPoiStyleItem* item = PoiItem(record, level);
  if (item == nullptr || text == nullptr || text[0] == 0) return nullptr;
  auto* label = new IconCenterLabelItem();
  // Set before SetIconId, which enlarges the icon for this kind.
  label->kind = kLabelRoadShield;
  label->style = record;
  label->styleLevel = static_cast<uint32_t>(level);
  label->desc.anchor = kLabelAnchorCenter;
  label->upright = 1;
  label->priority = 0;
  label->desc.textColor = item->textColor;
  label->desc.haloColor = item->haloColor;
  // Without the 2 extra pixels that the point and line labels get.
  label->desc.fontSize = static_cast<uint8_t>(std::clamp(GetTrueFontSize(item->fontSize, labelScale), 0, 255));
  label->iconScale = item->iconScale;
  label->SetIconId(item->iconId, iconSize);
  label->desc.SetNameUtf8(text);
  char suffix[40];
  // The shield's key holds the icon id and the halo colour, so equal road numbers on different
  // shields hash differently.
  std::snprintf(suffix, sizeof(suffix), ",%d,%d", item->iconId, static_cast<int>(label->desc.haloColor));
  label->desc.SetKeySuffix(suffix);
  return label;
}

PointRoadLineLabel* GenPointLabelWithLineLabel(const LineLabelItem& line, uint32_t kind) {
  // The bubble copies the line's name, so a line without one gives null. The caller owns the
  // result.
  if (line.desc.NameLength() == 0) return nullptr;
  auto* bubble = new PointRoadLineLabel();
  bubble->kind = kind;
  bubble->style = line.style;
  bubble->styleLevel = line.styleLevel;
  bubble->priority = line.priority;
  bubble->upright = 1;
  bubble->subwayIds = line.subwayIds;
  bubble->desc.SetName(line.desc.Name());
  bubble->desc.fontSize = line.desc.fontSize;
  if (kind == kLabelSubwayStation) {
    // A station bubble is filled with the line's text colour, and its own text swaps text and halo
    // colours to stand out against it. Other kinds keep the line's colours and the bubble's
    // default fill.
    bubble->outerColor = line.desc.textColor;
    bubble->innerColor = line.desc.haloColor;
    bubble->desc.textColor = line.desc.haloColor;
    bubble->desc.haloColor = line.desc.textColor;
  } else {
    bubble->desc.textColor = line.desc.textColor;
    bubble->desc.haloColor = line.desc.haloColor;
  }
  char suffix[40];
  // Takes the line's text colour, which for a station is the halo colour of the bubble's text
  // after the swap above.
  std::snprintf(suffix, sizeof(suffix), ",%d,%d", static_cast<int>(line.desc.textColor), line.desc.fontSize);
  bubble->desc.SetKeySuffix(suffix);
  return bubble;
}
