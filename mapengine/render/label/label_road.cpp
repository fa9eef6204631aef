#include "mapengine/render/label/label_road.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mapengine/data/core/tv_vexa_env.hpp"
#include "mapengine/render/geometry/glfloat_point_list.hpp"
#include "mapengine/render/layer/tg_arrow_road_manager.hpp"
#include "mapengine/render/geometry/tv_geometry_utils.hpp"
#include "mapengine/render/label/label_items.hpp"
#include "mapengine/render/label/label_maker.hpp"
#include "mapengine/render/label/map_labels_manager.hpp"
#include "mapengine/render/tg_render_context.hpp"

void SimpleRoad::AddPoint(float px, float py, uint16_t c) {
  if (count >= kCapacity) return;
  if (count > 0 && x[count - 1] == px && y[count - 1] == py) return;
  x[count] = px;
  y[count] = py;
  code[count] = c;
  ++count;
}

void LabelRoad::MoveTo(float px, float py) {
  if (partCount > 0 && points[partCount - 1] == 1) {
    x[partCount - 1][0] = px;
    y[partCount - 1][0] = py;
    return;
  }
  if (partCount >= kParts) return;
  const int p = partCount++;
  points[p] = 1;
  x[p][0] = px;
  y[p][0] = py;
  total[p] = 0;
}

void LabelRoad::LineTo(float px, float py) {
  if (partCount == 0) {
    MoveTo(px, py);
    return;
  }
  const int p = partCount - 1;
  const int n = points[p];
  if (n >= kPoints) return;
  if (x[p][n - 1] == px && y[p][n - 1] == py) return;
  const float len = std::hypot(px - x[p][n - 1], py - y[p][n - 1]);
  segment[p][n - 1] = len;
  total[p] += len;
  x[p][n] = px;
  y[p][n] = py;
  points[p] = static_cast<uint8_t>(n + 1);
}

void LabelRoad::AddOver() {
  if (partCount > 0 && points[partCount - 1] < 2) --partCount;
}

Road::Road(const GlfloatPointList& list) {
  for (int p = 0; p < list.PartCount(); ++p) {
    const int n = list.PartPointCount(p);
    const float* xyz = list.PartPoints(p);
    std::vector<float> xy;
    xy.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
      xy.push_back(xyz[3 * i]);
      xy.push_back(xyz[3 * i + 1]);
    }
    AddPart(xy.data(), n);
  }
}

Road::Road(const float* xy, int pointCount) { AddPart(xy, pointCount); }

void Road::AddPart(const float* xy, int pointCount) {
  if (xy == nullptr || pointCount <= 0 || pointCount > 65535 || TotalPoints() + pointCount > 65535) return;
  m_starts.push_back(static_cast<uint32_t>(TotalPoints()));
  m_xy.insert(m_xy.end(), xy, xy + 2 * pointCount);
  m_parts.push_back(static_cast<uint16_t>(pointCount));
}

void Road::SetRoadName(LineLabelItem* line, PointLabelItem* shield, PointLabelItem* bubble) {
  lineLabel = line;
  nameLength = line != nullptr ? line->desc.NameLength() : 0;
  shieldLabel = shield;
  bubbleLabel = bubble;
}

namespace {

// The camera's visible ground as a GL rectangle (min x, min y, max x, max y).
void VisibleGLRect(const MapState& camera, float rect[4]) {
  rect[0] = rect[2] = camera.groundGL[0].x;
  rect[1] = rect[3] = camera.groundGL[0].y;
  for (const MapStatePointF& p : camera.groundGL) {
    rect[0] = std::min(rect[0], p.x);
    rect[1] = std::min(rect[1], p.y);
    rect[2] = std::max(rect[2], p.x);
    rect[3] = std::max(rect[3], p.y);
  }
}

tagGFLOAT64RECT CentredRect(float wx, float wy, float w, float h) { return LabelRect(wx - w / 2, wy - h / 2, w, h); }

}  // namespace

void Road::ClipToView(TgRenderContext* context, LabelRoad* out) const {
  float rect[4];
  VisibleGLRect(context->GetMapState(), rect);
  size_t start = 0;
  for (uint16_t n : m_parts) {
    bool open = false;
    for (int i = 0; i + 1 < n; ++i) {
      TgClipPoint a{m_xy[2 * (start + i)], m_xy[2 * (start + i) + 1]};
      TgClipPoint b{m_xy[2 * (start + i + 1)], m_xy[2 * (start + i + 1) + 1]};
      const TgClipPoint origB = b;
      const int ca = TgRenderContext::encodePoint(rect, a), cb = TgRenderContext::encodePoint(rect, b);
      if (!TgRenderContext::ClipLineByRect(rect, &a, &b, ca, cb)) {
        open = false;
        continue;
      }
      if (!open) {
        out->AddOver();
        out->MoveTo(a.x, a.y);
      }
      out->LineTo(b.x, b.y);
      // The piece goes on only when the segment ended inside.
      open = b.x == origB.x && b.y == origB.y;
    }
    start += n;
  }
  out->AddOver();
}

int Road::PrepareLineLabel(TgRenderContext* context, LineLabelItem* label) {
  if (context == nullptr || label == nullptr || context->labelsManager == nullptr) return 0;
  MapLabelsManager* manager = context->labelsManager;
  const int n = label->desc.NameLength();
  const int font = label->desc.fontSize;
  if (font == 0 || n == 0 || n > SimpleRoad::kCapacity || m_parts.empty()) return 0;
  if (manager->IsLabelExist(*label)) return 0;
  const uint32_t nameHash = MapLabelsManager::NameTextHash(label->desc);
  const MapState& camera = context->GetMapState();
  CharacterInfoCache* widths = context->labelMaker != nullptr ? &context->labelMaker->Widths() : nullptr;

  // Each glyph takes its own advance on screen: the font's advance at the
  // label's size and a little spacing for the halo, whatever the zoom or
  // tilt (the glyphs are drawn at their size in window pixels).
  const float spacing = font / 16.0f;
  std::vector<float> advance(static_cast<size_t>(n));
  float textLength = 0;
  for (int c = 0; c < n; ++c) {
    float w = static_cast<float>(font);
    if (widths != nullptr && widths->CellSize() > 0)
      w = static_cast<float>(font) * static_cast<float>(widths->GetCharWidth(label->desc.Name()[c])) /
          static_cast<float>(widths->CellSize());
    advance[static_cast<size_t>(c)] = w + spacing;
    textLength += w + spacing;
  }
  if (!(textLength > 0)) return 0;

  LabelRoad pieces;
  ClipToView(context, &pieces);
  // The longest segment.
  int bestPart = -1, bestSeg = -1;
  float longest = 0;
  for (int p = 0; p < pieces.partCount; ++p)
    for (int s = 0; s + 1 < pieces.points[p]; ++s)
      if (pieces.segment[p][s] > longest) {
        longest = pieces.segment[p][s];
        bestPart = p;
        bestSeg = s;
      }
  // The run grows from the longest segment over nearly straight joints both
  // ways; a curve drawn with many short segments makes one long run.
  if (bestPart < 0) return 0;
  const int p = bestPart;
  auto straight = [&](int joint) {
    return TvGeometryUtils::GetVectorAngleCos(pieces.x[p][joint], pieces.y[p][joint], pieces.x[p][joint - 1],
                                              pieces.y[p][joint - 1], pieces.x[p][joint + 1],
                                              pieces.y[p][joint + 1]) <= -0.996f;
  };
  int first = bestSeg, last = bestSeg + 1;  // point indices of the run
  while (first > 0 && straight(first)) --first;
  while (last + 1 < pieces.points[p] && straight(last)) ++last;

  // The run as it lies on screen: its segments cut into pieces a few pixels
  // long, each end with its GL point and its window distance from the run's
  // start. A tilted view shrinks the far part of a road; measuring on screen
  // keeps the glyphs their own width apart there as near the eye.
  struct RunPoint {
    float gx, gy, wx, wy, along;
  };
  std::vector<RunPoint> run;
  auto addPoint = [&](float gx, float gy) {
    float wx = 0, wy = 0;
    if (!camera.GetWinWithGL(gx, gy, &wx, &wy) || !std::isfinite(wx) || !std::isfinite(wy)) return false;
    const float along = run.empty() ? 0.0f : run.back().along + std::hypot(wx - run.back().wx, wy - run.back().wy);
    run.push_back({gx, gy, wx, wy, along});
    return true;
  };
  if (!addPoint(pieces.x[p][first], pieces.y[p][first])) return 0;
  for (int s = first; s < last; ++s) {
    const float ax = pieces.x[p][s], ay = pieces.y[p][s], bx = pieces.x[p][s + 1], by = pieces.y[p][s + 1];
    float vx = 0, vy = 0;
    if (!camera.GetWinWithGL(bx, by, &vx, &vy)) break;
    const float pixels = std::hypot(vx - run.back().wx, vy - run.back().wy);
    const int cuts = std::clamp(static_cast<int>(std::ceil(pixels / 8.0f)), 1, 64);
    bool seen = true;
    for (int k = 1; k <= cuts && seen; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(cuts);
      seen = addPoint(ax + t * (bx - ax), ay + t * (by - ay));
    }
    if (!seen) break;
  }
  const float runPixels = run.back().along;
  if (run.size() < 2 || !(runPixels >= textLength)) return 0;

  // The GL point `along` window pixels from the run's start. The distances
  // along the run only grow, so the piece holding it is searched by halves
  // when `*from` is 0; else the search goes on from piece `*from`, where the
  // previous glyph, nearer the start, was found. `*from` is left at the
  // piece found.
  auto pointAt = [&](float along, size_t* from, float* gx, float* gy) {
    size_t i = *from;
    if (i == 0) {
      i = static_cast<size_t>(std::lower_bound(run.begin() + 1, run.end() - 1, along,
                                               [](const RunPoint& q, float v) { return q.along < v; }) -
                              run.begin());
    } else {
      while (i + 1 < run.size() && run[i].along < along) ++i;
    }
    *from = i;
    const RunPoint& a = run[i - 1];
    const RunPoint& b = run[i];
    const float len = b.along - a.along;
    const float t = len > 0 ? std::clamp((along - a.along) / len, 0.0f, 1.0f) : 0.0f;
    *gx = a.gx + t * (b.gx - a.gx);
    *gy = a.gy + t * (b.gy - a.gy);
  };
  const float spanH = context->GetLabelSpanH(), spanV = context->GetLabelSpanV();
  // The space one character takes around its place, in window pixels.
  auto charRect = [&](float gx, float gy, tagGFLOAT64RECT* r) {
    float wx = 0, wy = 0;
    if (!camera.GetWinWithGL(gx, gy, &wx, &wy)) return false;
    *r = LabelRect(wx - (font / 2.0f + spanH / 4), wy - (font / 2.0f + spanV / 4), font + 2 * (spanH / 4),
                   font + 2 * (spanV / 4));
    return true;
  };
  // The glyph centres from `start`, in text order or reversed (the glyph
  // of the last character first): a label drawn the other way round, as it
  // is when the road turns on screen, keeps its glyphs' own advances.
  auto layout = [&](float start, bool reversedOrder, std::vector<float>* gl) {
    gl->assign(static_cast<size_t>(n) * 2, 0);
    float at = start;
    size_t cursor = 0;
    for (int slot = 0; slot < n; ++slot) {
      const float w = advance[static_cast<size_t>(reversedOrder ? n - 1 - slot : slot)];
      pointAt(at + w / 2, &cursor, &(*gl)[2 * static_cast<size_t>(slot)], &(*gl)[2 * static_cast<size_t>(slot) + 1]);
      at += w;
    }
  };
  // Places from the run's middle outwards, a glyph height apart; the first
  // where every glyph is free wins.
  const float slack = runPixels - textLength;
  const float centred = slack / 2;
  const float step = static_cast<float>(font);
  std::vector<float> forward(static_cast<size_t>(n) * 2, 0.0f), backward;
  std::vector<tagGFLOAT64RECT> rects(static_cast<size_t>(n));
  bool found = false;
  for (int k = 0; !found && k <= 2 * SimpleRoad::kCapacity; ++k) {
    const float offset = (k % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>((k + 1) / 2) * step;
    if (std::fabs(offset) > centred + step) break;
    const float start = centred + offset;
    if (start < 0 || start > slack) continue;
    // The glyphs in text order, each tested as it is placed: on a crowded
    // screen most places fail at their first glyphs, and the rest of the
    // name is not laid out there.
    bool free = true;
    float at = start;
    size_t cursor = 0;
    for (int c = 0; c < n && free; ++c) {
      const float w = advance[static_cast<size_t>(c)];
      float* g = &forward[2 * static_cast<size_t>(c)];
      pointAt(at + w / 2, &cursor, g, g + 1);
      at += w;
      tagGFLOAT64RECT& r = rects[static_cast<size_t>(c)];
      // A road name is read whole: none of its glyphs may leave the view.
      free = charRect(g[0], g[1], &r) && manager->InsideView(r) && manager->IsLabelRectUsed(r, 2, 2) == 0;
    }
    if (!free) continue;
    // Nor may it stand near the same name of another piece of the street.
    const tagGFLOAT64RECT& a = rects.front();
    const tagGFLOAT64RECT& b = rects.back();
    const float ax = static_cast<float>(a.x) + a.width / 2, ay = static_cast<float>(a.y) + a.height / 2;
    const float bx = static_cast<float>(b.x) + b.width / 2, by = static_cast<float>(b.y) + b.height / 2;
    if (manager->SameNameNear(nameHash, (ax + bx) / 2, (ay + by) / 2, std::hypot(bx - ax, by - ay) + font)) continue;
    layout(start, true, &backward);
    found = true;
  }
  if (!found) return 0;
  for (const tagGFLOAT64RECT& r : rects) manager->SetLabelSpaceUsed(r, 2, 2);

  label->ResetChars(n);
  label->glPos = forward;
  label->glPosReversed = backward;
  for (int c = 0; c < n; ++c) {
    int64_t px = 0, py = 0;
    camera.GLtoP20Pixel(forward[2 * static_cast<size_t>(c)], forward[2 * static_cast<size_t>(c) + 1], &px, &py);
    label->p20[2 * c] = px;
    label->p20[2 * c + 1] = py;
    LabelDesc& d = label->chars[static_cast<size_t>(c)];
    const uint16_t one[2] = {label->desc.Name()[c], 0};
    d.SetName(one);
    d.fontSize = label->desc.fontSize;
    d.textColor = label->desc.textColor;
    d.haloColor = label->desc.haloColor;
    d.boxColor = label->desc.boxColor;
    d.anchor = kLabelAnchorCenter;
    d.CalName(widths, false);
  }
  label->angleRotation = -999.0f;
  label->placedZoom = camera.zoom;
  return 1;
}

int Road::PrepareShieldLabel(TgRenderContext* context, PointLabelItem* shield, tagGFLOAT64RECT* rect) {
  if (context == nullptr || shield == nullptr || context->labelsManager == nullptr || m_xy.empty() ||
      shield->desc.NameLength() == 0)
    return 0;
  CharacterInfoCache* widths = context->labelMaker != nullptr ? &context->labelMaker->Widths() : nullptr;
  shield->desc.CalName(widths, false);
  const MapState& camera = context->GetMapState();
  float w = std::max<float>(shield->iconWidth, shield->desc.displayWidth) + 10;
  float h = std::max<float>(shield->iconHeight, shield->desc.displayHeight) + 16;
  const float unit = camera.GetGlUnitWithWinByY(1.0f, camera.viewportY + camera.viewportH / 2.0f);
  float glW = w * unit, glH = h * unit;
  if (camera.zoom > 8.5f && camera.zoom < 10.5f) {
    glW *= 2;
    glH *= 2;
  }
  float view[4];
  VisibleGLRect(camera, view);
  std::vector<int> inside;
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < TotalPoints(); ++i) {
    const float x = m_xy[2 * i], y = m_xy[2 * i + 1];
    if (x < view[0] || x > view[2] || y < view[1] || y > view[3]) continue;
    if (inside.empty()) {
      minX = maxX = x;
      minY = maxY = y;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    inside.push_back(i);
  }
  if (inside.empty() || (maxY - minY < glH && maxX - minX < glW)) return 0;
  const int at = inside[inside.size() / 2];
  float wx = 0, wy = 0;
  if (!camera.GetWinWithGL(m_xy[2 * at], m_xy[2 * at + 1], &wx, &wy)) return 0;
  const tagGFLOAT64RECT r = CentredRect(wx, wy, w, h);
  const float spanH = context->GetLabelSpanH(), spanV = context->GetLabelSpanV();
  if (context->labelsManager->IsLabelRectUsed(r, spanH, spanV) != 0) return 0;
  int64_t px = 0, py = 0;
  camera.GLtoP20Pixel(m_xy[2 * at], m_xy[2 * at + 1], &px, &py);
  shield->x20 = static_cast<int32_t>(px);
  shield->y20 = static_cast<int32_t>(py);
  if (rect != nullptr) *rect = GrownLabelRect(r, spanH, spanV);
  return 1;
}

int Road::PrepareSubwayPointLineLabel(TgRenderContext* context, PointLabelItem* bubble, tagGFLOAT64RECT* rect) {
  if (context == nullptr || bubble == nullptr || context->labelsManager == nullptr || m_parts.empty() ||
      bubble->desc.NameLength() == 0)
    return 0;
  CharacterInfoCache* widths = context->labelMaker != nullptr ? &context->labelMaker->Widths() : nullptr;
  bubble->desc.CalName(widths, false);
  const MapState& camera = context->GetMapState();
  const float s = context->screenScale;
  const float w = bubble->desc.displayWidth + 10 * s, h = bubble->desc.displayHeight + 5 * s;
  const float spanH = context->GetLabelSpanH(), spanV = context->GetLabelSpanV();
  for (int i = 0; i < m_parts[0]; ++i) {
    float wx = 0, wy = 0;
    if (!camera.GetWinWithGL(m_xy[2 * i], m_xy[2 * i + 1], &wx, &wy)) continue;
    const tagGFLOAT64RECT r = CentredRect(wx, wy, w, h);
    if (context->labelsManager->IsLabelRectUsed(r, spanH, spanV) != 0) continue;
    int64_t px = 0, py = 0;
    camera.GLtoP20Pixel(m_xy[2 * i], m_xy[2 * i + 1], &px, &py);
    bubble->x20 = static_cast<int32_t>(px);
    bubble->y20 = static_cast<int32_t>(py);
    if (rect != nullptr) *rect = GrownLabelRect(r, spanH, spanV);
    return 1;
  }
  return 0;
}

void Road::PrepareRoadArrowLabel(VmapEngine*, TgRenderContext* context) const {
  if (context == nullptr || nameLength == 0 || arrow == 0) return;
  const MapState& camera = context->GetMapState();
  const float w = camera.glUnitsPerWindowPixel;
  if (!(camera.zoom > 16.0f) || !(w > 0)) return;
  constexpr float kMinPixels = 128.0f;
  // Arrow stretches are tested against the labels' rectangles every few
  // pixels, as wide as the arrow.
  constexpr float kSamplePixels = 6.0f;
  constexpr float kHalfWidth = 5.0f;
  constexpr float kArrowPixels = 512 * 0.625f;  // the arrow texture's length on screen
  const MapLabelsManager* manager = context->labelsManager;
  float rect[4];
  VisibleGLRect(camera, rect);
  const bool thin = CTvVexaEnv::GetAngleVDByLevel(static_cast<int>(camera.zoom)) > 0;
  for (int part = 0; part < PartCount(); ++part) {
    const int n = PartPointCount(part);
    const float* p = PartPoints(part);
    std::unique_ptr<TgArrowPath> path;
    int kept = 0;  // the start of the segment being measured
    for (int i = 1; i < n; ++i) {
      if (thin && n >= 3 && i + 1 < n &&
          TvGeometryUtils::GetVectorAngleCos(p[2 * i], p[2 * i + 1], p[2 * kept], p[2 * kept + 1], p[2 * i + 2],
                                             p[2 * i + 3]) > 0.99f)
        continue;  // a point the path runs back over: the segment goes on to the next point
      TgClipPoint a{p[2 * kept], p[2 * kept + 1]}, b{p[2 * i], p[2 * i + 1]};
      const float pixels = std::hypot(b.x - a.x, b.y - a.y) / w;
      const bool visible = TgRenderContext::ClipLineByRect(rect, &a, &b, TgRenderContext::encodePoint(rect, a),
                                                           TgRenderContext::encodePoint(rect, b));
      if (!visible || !(pixels > kMinPixels)) {
        if (path) context->arrowRoads.AddRoad(std::move(path));
      } else {
        // The stretches of the segment that no label covers: an arrow drawn
        // under a road name would cross its glyphs.
        const float ax = p[2 * kept], ay = p[2 * kept + 1], bx = p[2 * i], by = p[2 * i + 1];
        const int samples = std::clamp(static_cast<int>(std::ceil(pixels / kSamplePixels)), 1, 4096);
        int freeFrom = -1;
        for (int k = 0; k <= samples + 1; ++k) {
          bool covered = k > samples;  // one step past the end closes the last stretch
          if (!covered && manager != nullptr) {
            const float t = static_cast<float>(k) / static_cast<float>(samples);
            float wx = 0, wy = 0;
            covered = camera.GetWinWithGL(ax + t * (bx - ax), ay + t * (by - ay), &wx, &wy) &&
                      manager->IsLabelRectUsed(LabelRect(wx - kHalfWidth, wy - kHalfWidth, 2 * kHalfWidth,
                                                         2 * kHalfWidth),
                                               0, 0) == 1;
          }
          if (!covered) {
            if (freeFrom < 0) freeFrom = k;
            continue;
          }
          if (k == 0 && path) context->arrowRoads.AddRoad(std::move(path));  // covered where the path went on
          if (freeFrom < 0) continue;
          const int freeTo = std::min(k - 1, samples);
          const float t0 = static_cast<float>(freeFrom) / samples;
          float t1 = static_cast<float>(freeTo) / samples;
          freeFrom = -1;
          if (t0 == 0 && t1 == 1) {  // the whole segment: it carries on the path
            if (!path) {
              path = std::make_unique<TgArrowPath>();
              path->arrow = arrow;
              path->points.insert(path->points.end(), {ax, ay});
            }
            path->points.insert(path->points.end(), {bx, by});
            continue;
          }
          if (path) context->arrowRoads.AddRoad(std::move(path));
          // A stretch cut short by a label holds whole arrows only (the
          // texture repeats one arrow every arrow length): no headless shaft
          // points at the label.
          const float whole = std::floor((t1 - t0) * pixels / kArrowPixels);
          if (!(whole >= 1)) continue;
          if (t1 < 1 || t0 > 0) t1 = t0 + whole * kArrowPixels / pixels;
          auto piece = std::make_unique<TgArrowPath>();
          piece->arrow = arrow;
          piece->points = {ax + t0 * (bx - ax), ay + t0 * (by - ay), ax + t1 * (bx - ax), ay + t1 * (by - ay)};
          if (t1 == 1) {
            path = std::move(piece);  // the next segment may carry it on
          } else {
            context->arrowRoads.AddRoad(std::move(piece));
          }
        }
      }
      kept = i;
    }
    if (path) context->arrowRoads.AddRoad(std::move(path));
  }
}
