/*
 * Decodes a nibble-packed traffic stream into road lines, then builds and draws their triangles.
 * Pixel positions become GL points during decoding, so the parameters, level and corner of the
 * grid are set before the stream is read. The decoding steps share one read cursor and one overrun
 * flag, both reset when the stream is done. Each draw first checks whether the zoom calls for new
 * triangles, then draws the stored batches from client memory.
 */
#include "mapengine/render/tg_tmc_grid.hpp"

#include <GLES/gl.h>

#include <cmath>
#include <cstring>

#include "mapengine/base/device_profile.hpp"
#include "mapengine/data/core/vmap_engine.hpp"
#include "mapengine/render/geometry/line_builder.hpp"
#include "mapengine/render/tg_render_context.hpp"

namespace {

// Width bytes of the stream are twentieths of a window pixel at the style
// scale and zoom factor 1.
constexpr float kWidthUnit = 1.0f / 20.0f;

// Each step excludes its lower bound: zoom 17.0 still gives 1.6, while 17.5 and 18.0 give 2.0.
// Above 19 and below 6 the factor is 1.
float ZoomFactor(float z) {
  if (z > 19.0f || z < 6.0f) return 1.0f;
  if (z > 18.0f) return 2.6f;
  if (z > 17.0f) return 2.0f;
  if (z > 16.0f) return 1.6f;
  if (z > 14.0f) return 2.0f;
  if (z > 13.0f) return 1.6f;
  if (z > 10.0f) return 2.0f;
  if (z > 8.0f) return 1.6f;
  if (z >= 7.0f) return isPhone6plus() != 0 ? 1.8f : 1.6f;
  return 1.6f;
}

int32_t ReadLE32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// ---- Lines ----

void TgTMCLine::AddRoadWithPointList(const std::vector<std::vector<float>>& polylines, float width, int status) {
  m_status = status;
  Road road;
  road.polylines = polylines;
  road.width = width;
  m_roads.push_back(std::move(road));
}

int TgTMCLine::VertexCount() const {
  int n = 0;
  for (const Batch& b : m_batches) n += static_cast<int>(b.vertices.size() / 6);
  return n;
}

void TgTMCLine::ProcessLinesBuffer(TgRenderContext* context) {
  m_batches.clear();
  if (m_roads.empty()) return;
  const MapState& camera = context->GetMapState();
  const float e = isPhone6plus() != 0 ? 0.3f : 0.0f;
  const float f = ZoomFactor(camera.zoom);
  CLineBuilder builder(false);
  builder.capType = 1;
  builder.fullCaps = true;
  CLinesArraysTess merger(false);
  auto flush = [&] {
    if (merger.VertexCount() == 0) return;
    Batch b;
    b.vertices = merger.Vertices();
    b.indices = merger.Indices();
    m_batches.push_back(std::move(b));
    merger.Reset();
  };
  for (const Road& road : m_roads) {
    // With a zoom factor of 2, a summed scale of 1 and a road width of 50, the line is 2 * 50 / 20
    // = 5 window pixels wide before the conversion to GL units.
    const float width = f * (e + styleScaleFactor()) * road.width * kWidthUnit * camera.glUnitsPerWindowPixel;
    builder.halfWidth = width * 0.5f;
    // Written as a negated comparison so that a NaN width is skipped along with zero and negative
    // ones.
    if (!(builder.halfWidth > 0.0f)) continue;
    for (const std::vector<float>& line : road.polylines) {
      const size_t n = line.size() / 2;
      if (n < 2) continue;
      // A polyline that does not fit is built a second time after the flush, because its indices
      // depend on the vertex count of the batch it joins.
      for (int attempt = 0; attempt < 2; ++attempt) {
        builder.Reset();
        builder.SetIndexBase(merger.VertexCount());
        builder.MoveTo(line[0], line[1]);
        for (size_t i = 1; i < n; ++i) builder.LineTo(line[2 * i], line[2 * i + 1]);
        builder.DoBuilderLine();
        if (merger.AddLineBuilderResult(builder)) break;
        if (merger.VertexCount() == 0) break;  // one polyline too big for any batch
        flush();                               // a new batch, the polyline again
      }
    }
  }
  // The last batch is still in the merger here and would be lost without this call.
  flush();
}

void TgTMCLine::Draw(VmapEngine* engine, TgRenderContext* context) const {
  if (m_batches.empty()) return;
  // Traffic state -> colour and texture slot: 0 red (third colour, id 4),
  // 1 yellow (second, id 5), 2 green (first, id 6), 3 dark red (fourth,
  // id 7), 4 grey (fifth, id 18).
  static constexpr int kColour[5] = {2, 1, 0, 3, 4};
  static constexpr int kSlot[5] = {kTexTraffic0 + 2, kTexTraffic0 + 1, kTexTraffic0, kTexTraffic0 + 3,
                                   kTexTraffic0 + 4};
  // A status outside 0 to 4 is drawn as grey.
  const int s = m_status >= 0 && m_status < 5 ? m_status : 4;
  const int mode = engine->customTrafficColours;
  if (mode == 1) {
    const float* c = engine->trafficColours[kColour[s]];
    if (c[3] <= 0.0f) return;
    // One shared line texture is tinted with the custom colour here; the other mode picks a
    // texture per status and sets white so that no tint is applied.
    glBindTexture(GL_TEXTURE_2D, context->textures[kTexWideLine]);
    glColor4f(c[0], c[1], c[2], c[3]);
  } else if (mode == 0) {
    const uint32_t texture = context->textures[kSlot[s]];
    if (texture == 0) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
  } else {
    return;
  }
  for (const Batch& b : m_batches) {
    if (b.indices.empty()) continue;
    // The stride of 24 bytes is six floats, with the texture coordinates starting at the fourth.
    // Vertices and indices are client pointers, so no GL buffer may be bound to either target.
    glVertexPointer(3, GL_FLOAT, 24, b.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 24, b.vertices.data() + 3);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indices.size()), GL_UNSIGNED_SHORT, b.indices.data());
  }
  // The current colour is GL state and would otherwise tint whatever is drawn next.
  glColor4f(1, 1, 1, 1);
}

// ---- Grid ----

void TgTMCGrid::SetGrid(const char* reference, const char* name) {
  memset(m_name, 0, sizeof(m_name));
  if (name != nullptr) strncpy(m_name, name, kMaxGridLevel);
  // The level is the length of the kept name: 14 characters mean level 14, where AddPixelPoint
  // scales a pixel by 2^(20 - 14) = 64.
  m_level = static_cast<int32_t>(strlen(m_name));
  CTvVexaEnv::SetTgTmcGridKeyName(m_key, sizeof(m_key), reference != nullptr ? reference : "", m_name);
}

void TgTMCGrid::SetTrafficData(int32_t version, int64_t timeStamp) {
  m_version = version;
  m_timeStamp = timeStamp;
}

bool TgTMCGrid::SetDataWithBuffer(const TgMapParameter& parameters, const char* name, const uint8_t* payload,
                                  uint32_t size, int64_t timeStamp) {
  m_parameters = parameters;
  SetGrid(parameters.referenceName, name);
  m_timeStamp = timeStamp;
  tagGRQRECT area;
  CTvVexaEnv::GetGridArea20(m_name, &area);
  m_left20 = area.x;
  m_top20 = area.y;
  m_lines.clear();
  if (payload == nullptr || size < 1) return false;
  const uint32_t tag = payload[0];
  // With a tag of 3 bytes the payload needs at least 8: the version lies in bytes 4 to 7 and the
  // stream starts at 8. Exactly 8 bytes is accepted and gives no lines.
  if (size < 5 + tag) return false;  // shorter than its tag and version
  m_version = ReadLE32(payload + 1 + tag);
  SetGridData(payload + 5 + tag, size - 5 - tag);
  return true;
}

void TgTMCGrid::StartStream(const uint8_t* stream, uint32_t length) {
  m_stream = stream;
  m_length = stream != nullptr ? length : 0;
  m_byte = 0;
  m_nibble = 0;
  m_overrun = false;
}

// Past the end it yields 0 and sets the overrun flag, which stays set until the next StartStream,
// so callers can check it once after several reads.
bool TgTMCGrid::TakeNibble(uint32_t* nibble) {
  if (m_byte >= m_length) {
    m_overrun = true;
    *nibble = 0;
    return false;
  }
  const uint8_t b = m_stream[m_byte];
  if (m_nibble == 0) {
    *nibble = b >> 4;
    m_nibble = 1;
  } else {
    *nibble = b & 0x0F;
    m_nibble = 0;
    ++m_byte;
  }
  return true;
}

// A 12-bit field with nibbles 1, 2, 3 reads as 0x12 | 0x3 << 8 = 0x312. Widths below 4 consume
// nothing and give 0; the cap of 8 nibbles keeps the shift below 32.
uint32_t TgTMCGrid::ReadBit(int width) {
  int n = width / 4;
  if (n <= 0) return 0;
  if (n > 8) n = 8;
  uint32_t value = 0;
  int shift = 0;
  for (int i = 0; i < n; i += 2) {
    uint32_t hi = 0, lo = 0;
    TakeNibble(&hi);
    uint32_t byte = hi;
    if (i + 1 < n) {
      TakeNibble(&lo);
      byte = hi << 4 | lo;
    }
    value |= byte << shift;
    shift += 8;
  }
  return value;
}

// Nibbles F, E give 0xFE, which is -2. A single nibble is the last one and is not scaled, so a
// 4-bit F gives 15 and not -1.
int32_t TgTMCGrid::ReadBitc(int width) {
  const int n = width / 4;
  if (n <= 0) return 0;
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t nibble = 0;
    TakeNibble(&nibble);
    sum += (i % 2 == 0 && i != n - 1) ? nibble * 16 : nibble;
  }
  return static_cast<int8_t>(static_cast<uint8_t>(sum & 0xFF));
}

void TgTMCGrid::SetGridData(const uint8_t* stream, uint32_t length) {
  StartStream(stream, length);
  // Seven bytes hold the flags and both 24-bit fields; a shorter stream is dropped even if its
  // flags would omit a field.
  if (stream == nullptr || length < 7) {
    StartStream(nullptr, 0);
    return;
  }
  const uint32_t flags = ReadBit(8);
  const uint32_t count = (flags & 0x10) == 0 ? ReadBit(24) : 0;
  if ((flags & 0x08) == 0) ReadBit(24);
  // The count comes from the stream, so the loop also stops at the end of the data.
  for (uint32_t i = 0; i < count && m_byte < m_length && !m_overrun; ++i) {
    if (!DecodeTrafficInfoListElement()) break;
  }
  // Drops the pointer to the caller's bytes, which the grid does not own, and clears the overrun
  // flag.
  StartStream(nullptr, 0);
}

void TgTMCGrid::AddPixelPoint(std::vector<std::vector<float>>* list, int32_t px, int32_t py, bool lineTo) const {
  const int shift = 20 - m_level;
  const int64_t x20 = (shift >= 0 ? static_cast<int64_t>(px) * (int64_t{1} << shift) : px) + m_left20;
  const int64_t y20 = (shift >= 0 ? static_cast<int64_t>(py) * (int64_t{1} << shift) : py) + m_top20;
  float gx = 0, gy = 0;
  m_parameters.P20toGLcoordinate(x20, y20, &gx, &gy);
  if (!lineTo || list->empty()) list->emplace_back();
  list->back().push_back(gx);
  list->back().push_back(gy);
}

bool TgTMCGrid::DecodeTrafficInfoListElement() {
  // The element header takes 4 + 4 + 4 + 12 bits, which is three bytes.
  if (m_length - m_byte < 3) return false;
  const int wx = static_cast<int>(ReadBit(4));
  const int wy = static_cast<int>(ReadBit(4));
  const int wd = static_cast<int>(ReadBit(4));
  const uint32_t segments = ReadBit(12);
  std::vector<std::vector<float>> scratch;
  bool open = false;
  int state = 0;
  uint32_t width = 50;
  auto close = [&] {
    if (open) {
      TgTMCLine line;
      // The run takes the width of the last point read before it closes, as the loop updates width
      // only after handling a point.
      line.AddRoadWithPointList(scratch, static_cast<float>(width), state - 1);
      m_lines.push_back(std::move(line));
    }
    scratch.clear();
    open = false;
  };
  for (uint32_t s = 0; s < segments && !m_overrun; ++s) {
    const uint32_t points = ReadBit(8);
    int32_t cx = static_cast<int32_t>(ReadBit(wx));
    int32_t cy = static_cast<int32_t>(ReadBit(wy));
    // Each segment starts a new polyline, but a run of the same state stays open across segments
    // and gathers them in one line.
    bool first = true;
    for (uint32_t p = 0; p < points; ++p) {
      const int32_t dx = ReadBitc(wd);
      const int32_t dy = ReadBitc(wd);
      const int32_t attribute = ReadBitc(8);
      const uint32_t t = ReadBit(8);
      if (m_overrun) break;  // the point was cut off by the stream's end
      const int32_t nx = cx + dx, ny = cy + dy;
      // The cast to unsigned keeps the sign from spreading into the state: 0x60 gives state 3,
      // which becomes status 2.
      const int u = (static_cast<uint8_t>(attribute) >> 5) & 7;
      if (!first && open && u == state) {
        AddPixelPoint(&scratch, nx, ny, true);
        cx = nx;
        cy = ny;
      } else if (u >= 1 && u <= 5) {
        if (!open || u != state) {
          // The new run begins at the current position, where the old one ended. From (10, 10),
          // steps of (5, 0) in state 2 and (0, 5) in state 3 give one line to (15, 10) and another
          // from there to (15, 15).
          close();
          open = true;
          state = u;
        }
        AddPixelPoint(&scratch, cx, cy, false);
        AddPixelPoint(&scratch, nx, ny, true);
        first = false;
        cx = nx;
        cy = ny;
      }
      width = t;
    }
  }
  if (m_overrun) return false;  // the open run was not completed
  close();
  return true;
}

bool TgTMCGrid::RebuildLinesIfNeeded(TgRenderContext* context) {
  const float z = context->GetMapState().zoom;
  const float l = m_builtZoom;
  const bool wholeChanged = static_cast<int>(l) != static_cast<int>(z);
  // Small zoom changes wait until the camera rests, so a pinch does not rebuild every frame: built
  // at 14.1, zoom 14.4 waits, while 15.0 rebuilds at once. The built zoom starts at 0, so the
  // first draw at zoom 1 or more always builds.
  const bool moved = std::fabs(l - z) > 0.2f && static_cast<int>(z) >= 12 && context->GetStationaryCount() >= 2;
  if (!wholeChanged && !moved) return false;
  for (TgTMCLine& line : m_lines) line.ProcessLinesBuffer(context);
  m_builtZoom = z;
  return true;
}

void TgTMCGrid::DrawGrid(VmapEngine* engine, TgRenderContext* context) {
  RebuildLinesIfNeeded(context);
  for (const TgTMCLine& line : m_lines) line.Draw(engine, context);
}
