#pragma once
// A ready traffic grid (data kind 4): what the ready traffic grid cache holds
// and the traffic viewport list points at. Its name, its key "%s-%s-%d"
// (reference grid name, grid name, 4), the traffic version of its data, the
// time stamp of the raw data it was decoded from, and its lines: one
// TgTMCLine per run of points of one traffic state within one element of
// the stream.
//
// Traffic stream: 4-bit units, high nibble of each byte first. A field of w
// bits takes w / 4 nibbles. Unsigned fields pair the nibbles into bytes
// (first nibble high) read little-endian, an odd last nibble forming a byte
// of its own; signed fields add the nibbles into one byte (a nibble at an
// even position worth 16 times its value unless it is the last one) taken as
// two's complement.
//   flags (8): 0x10 no elements follow; 0x08 clear: a 24-bit field follows
//   element count (24) unless 0x10; the 24-bit field (skipped) unless 0x08
//   per element: x width (4), y width (4), delta width (4), segment count
//     (12); per segment: point count (8), start x, start y; per point: dx,
//     dy (signed, delta width), attribute (8, signed; state in bits 5-7),
//     line width (8)
// Positions are pixels at the grid's level from its top-left corner. States
// 1 to 5 give the traffic status 0 to 4; points of states 0, 6 and 7 are
// skipped. Every read is bounded by the stream: a read past its end ends the
// decoding, and the lines completed before stay.
//
// Built on the expansion worker, then owned by the ready traffic grid cache;
// lines are built lazily at the first draw and rebuilt on zoom changes, and
// drawn on the main thread. A line's geometry is split into batches below
// 65,536 vertices, so its 16-bit indices never wrap.

#include <cstdint>
#include <vector>

#include "mapengine/data/core/grids_description.hpp"
#include "mapengine/data/core/tg_map_parameter.hpp"
#include "mapengine/data/core/tv_vexa_env.hpp"

class TgRenderContext;
struct VmapEngine;

constexpr int kTgTmcGridKeyField = 50;

class TgTMCLine {
 public:
  struct Road {
    std::vector<std::vector<float>> polylines;  // GL x, y pairs
    float width = 0;
  };
  struct Batch {
    std::vector<float> vertices;  // 6 floats a vertex: x, y, z, s, t, unused
    std::vector<uint16_t> indices;
  };

  void AddRoadWithPointList(const std::vector<std::vector<float>>& polylines, float width, int status);
  // Builds the triangles at the camera's zoom.
  void ProcessLinesBuffer(TgRenderContext* context);
  void Draw(VmapEngine* engine, TgRenderContext* context) const;

  int Status() const { return m_status; }
  const std::vector<Road>& Roads() const { return m_roads; }
  const std::vector<Batch>& Batches() const { return m_batches; }
  int VertexCount() const;

 private:
  int m_status = 0;
  std::vector<Road> m_roads;
  std::vector<Batch> m_batches;
};

class TgTMCGrid : public TvGridObject {
 public:
  TgTMCGrid() = default;
  ~TgTMCGrid() override = default;
  TgTMCGrid(const TgTMCGrid&) = delete;
  TgTMCGrid& operator=(const TgTMCGrid&) = delete;

  // Name (cut to 20 characters), level and key under a reference grid.
  void SetGrid(const char* reference, const char* name);
  // The traffic version read from the data and the raw data's intake time
  // (seconds since the epoch).
  void SetTrafficData(int32_t version, int64_t timeStamp);

  // From a traffic payload: u8 L, L bytes tag, i32 version, stream. A
  // payload shorter than its header gives a grid without lines. false then.
  bool SetDataWithBuffer(const TgMapParameter& parameters, const char* name, const uint8_t* payload, uint32_t size,
                         int64_t timeStamp);
  // Decodes the stream (bounded by `length`).
  void SetGridData(const uint8_t* stream, uint32_t length);

  // Geometry is built at the first draw; nothing to upload.
  void GenGLBuffer(VmapEngine*, TgRenderContext*) {}
  // Rebuilds the lines when the zoom's whole part changed, or when it moved
  // more than 0.2 at zoom 12 or more with the camera still; draws them.
  void DrawGrid(VmapEngine* engine, TgRenderContext* context);
  // The rebuild step of DrawGrid; true when the lines were rebuilt.
  bool RebuildLinesIfNeeded(TgRenderContext* context);

  const char* GetGridName() const override { return m_name; }
  const char* GetKeyStr() const { return m_key; }
  int GetLevel() const { return m_level; }
  int32_t GetTrafficVersion() const { return m_version; }
  int64_t GetTimeStamp() const { return m_timeStamp; }
  const std::vector<TgTMCLine>& Lines() const { return m_lines; }
  float BuiltZoom() const { return m_builtZoom; }

  // Field reads of the stream being decoded (tests).
  uint32_t ReadBit(int width);
  int32_t ReadBitc(int width);
  void StartStream(const uint8_t* stream, uint32_t length);
  bool Overrun() const { return m_overrun; }

 private:
  bool DecodeTrafficInfoListElement();
  void AddPixelPoint(std::vector<std::vector<float>>* list, int32_t px, int32_t py, bool lineTo) const;
  bool TakeNibble(uint32_t* nibble);

  char m_name[kGridNameField] = {};
  char m_key[kTgTmcGridKeyField] = {};
  int32_t m_level = 0;
  int64_t m_timeStamp = 0;
  int32_t m_version = 0;
  TgMapParameter m_parameters;
  int64_t m_left20 = 0, m_top20 = 0;
  std::vector<TgTMCLine> m_lines;
  float m_builtZoom = 0;
  // While decoding.
  const uint8_t* m_stream = nullptr;
  uint32_t m_length = 0;
  uint32_t m_byte = 0;
  int m_nibble = 0;  // 0 high, 1 low
  bool m_overrun = false;
};
