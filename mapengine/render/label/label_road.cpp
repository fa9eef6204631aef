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
  nameLength = line != nullptr ? line->desc.nameLength : 0;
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
  const int n = label->desc.nameLength;
  const int font = label->desc.fontSize;
  if (font == 0 || n == 0 || m_parts.empty()) return 0;
  if (manager->IsLabelExist(*label)) return 0;
  const MapState& camera = context->GetMapState();
  const float glUnit = camera.GetGlUnitWithWinByY(1.0f, camera.viewportY + camera.viewportH / 2.0f);
  const float needed = static_cast<float>(n) * font * glUnit;
  if (!(std::fabs(needed) >= 1e-11f)) return 0;
  const float advance = needed / n;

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
  float runLength = 0;
  for (int s = first; s < last; ++s) runLength += pieces.segment[p][s];
  if (runLength < needed) return 0;

  // The point of the run `at` GL units from its start.
  auto pointAt = [&](float at, float* gx, float* gy) {
    int seg = first;
    float segStart = 0;
    while (seg < last - 1 && segStart + pieces.segment[p][seg] < at) segStart += pieces.segment[p][seg++];
    const float len = pieces.segment[p][seg];
    const float t = len > 0 ? std::clamp((at - segStart) / len, 0.0f, 1.0f) : 0.0f;
    *gx = pieces.x[p][seg] + t * (pieces.x[p][seg + 1] - pieces.x[p][seg]);
    *gy = pieces.y[p][seg] + t * (pieces.y[p][seg + 1] - pieces.y[p][seg]);
  };
  // Samples along the run, one advance apart, centred. The advance is one
  // character on screen where the sample is: on a tilted map the far part of
  // the road shrinks, and GL-constant steps there would pile the characters
  // onto each other.
  std::vector<float> ats;
  for (float at = 0; at <= runLength && ats.size() < SimpleRoad::kCapacity;) {
    ats.push_back(at);
    float gx = 0, gy = 0, wx = 0, wy = 0;
    pointAt(at, &gx, &gy);
    float step = std::fabs(advance);
    if (camera.GetWinWithGL(gx, gy, &wx, &wy)) {
      // Two corrections of the step by the window distance it covers.
      float s = step;
      for (int round = 0; round < 2; ++round) {
        float nx = 0, ny = 0, vx = 0, vy = 0;
        pointAt(at + s, &nx, &ny);
        if (!camera.GetWinWithGL(nx, ny, &vx, &vy)) break;
        const float d = std::hypot(vx - wx, vy - wy);
        if (!(d > 1e-3f) || !std::isfinite(d)) break;
        s *= static_cast<float>(font) / d;
        if (!std::isfinite(s) || s > runLength) break;
      }
      if (std::isfinite(s) && s > step) step = std::min(s, runLength + step);
    }
    at += step;
  }
  const float startAt = ats.empty() ? 0 : (runLength - ats.back()) / 2;
  const float spanH = context->GetLabelSpanH(), spanV = context->GetLabelSpanV();
  SimpleRoad samples;
  float winX[SimpleRoad::kCapacity], winY[SimpleRoad::kCapacity];
  bool freeAt[SimpleRoad::kCapacity];
  // The space one character takes around its sample, in window pixels.
  auto charRect = [&](int s) {
    return LabelRect(winX[s] - (font / 2.0f + spanH / 4), winY[s] - (font / 2.0f + spanV / 4),
                     font + 2 * (spanH / 4), font + 2 * (spanV / 4));
  };
  for (size_t j = 0; j < ats.size() && samples.count < SimpleRoad::kCapacity; ++j) {
    float gx = 0, gy = 0;
    pointAt(startAt + ats[j], &gx, &gy);
    const uint16_t before = samples.count;
    samples.AddPoint(gx, gy);
    if (samples.count == before) continue;
    float wx = 0, wy = 0;
    const bool seen = camera.GetWinWithGL(gx, gy, &wx, &wy);
    winX[before] = wx;
    winY[before] = wy;
    freeAt[before] = seen && manager->IsLabelRectUsed(charRect(before), 0, 0) == 0;
  }
  // Runs of free samples that hold the name with its parity; the one whose
  // centre is nearest the middle sample wins.
  const int total = samples.count;
  const int middle = total / 2;
  int chosen = -1;
  float bestDistance = 1000;
  for (int i = 0; i < total;) {
    if (!freeAt[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j < total && freeAt[j]) ++j;
    int len = j - i;
    if (len >= n && (len % 2) != (n % 2)) --len;
    if (len >= n) {
      const float centre = i + (len - 1) / 2.0f;
      const float d = std::fabs(centre - middle);
      if (d < bestDistance) {
        bestDistance = d;
        chosen = i + (len - n) / 2;
      }
    }
    i = j;
  }
  if (chosen < 0) return 0;
  for (int s = chosen; s < chosen + n; ++s)
    if (manager->IsLabelRectUsed(charRect(s), 2, 2) != 0) return 0;
  for (int s = chosen; s < chosen + n; ++s) manager->SetLabelSpaceUsed(charRect(s), 2, 2);

  label->ResetChars(n);
  CharacterInfoCache* widths = context->labelMaker != nullptr ? &context->labelMaker->Widths() : nullptr;
  for (int c = 0; c < n; ++c) {
    const int s = chosen + c;
    label->glPos[2 * c] = samples.x[s];
    label->glPos[2 * c + 1] = samples.y[s];
    int64_t px = 0, py = 0;
    camera.GLtoP20Pixel(samples.x[s], samples.y[s], &px, &py);
    label->p20[2 * c] = px;
    label->p20[2 * c + 1] = py;
    LabelDesc& d = label->chars[static_cast<size_t>(c)];
    const uint16_t one[2] = {label->desc.name[c], 0};
    d.SetName(one);
    d.fontSize = label->desc.fontSize;
    d.textColor = label->desc.textColor;
    d.haloColor = label->desc.haloColor;
    d.boxColor = label->desc.boxColor;
    d.anchor = kLabelAnchorCenter;
    d.CalName(widths, false);
  }
  label->angleRotation = -999.0f;
  return 1;
}

int Road::PrepareShieldLabel(TgRenderContext* context, PointLabelItem* shield, tagGFLOAT64RECT* rect) {
  if (context == nullptr || shield == nullptr || context->labelsManager == nullptr || m_xy.empty() ||
      shield->desc.nameLength == 0)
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
      bubble->desc.nameLength == 0)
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
        if (!path) {
          path = std::make_unique<TgArrowPath>();
          path->arrow = arrow;
          path->points.insert(path->points.end(), {p[2 * kept], p[2 * kept + 1]});
        }
        path->points.insert(path->points.end(), {p[2 * i], p[2 * i + 1]});
      }
      kept = i;
    }
    if (path) context->arrowRoads.AddRoad(std::move(path));
  }
}
