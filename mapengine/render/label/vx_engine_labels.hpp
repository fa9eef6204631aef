#pragma once
// The labels of one engine object: its label maker (glyph cache files under
// the engine's data root, keyed by the setup block's font signature) and its
// labels manager, put into the engine's render context and answering the
// engine's label hooks: glyphs the host hands over are bordered and cached,
// the loader worker's label jobs ask the host for missing glyphs and compose
// their bitmaps, and clearing drops the placed labels and their textures.
//
// A grid's label candidates are built once from its decoded tile and kept
// while the grid stays in view with the same tile, style sheet, style level
// and reference grid (GL units); each layout places fresh copies of them, as
// placing writes into its candidates.
//
// Made when the engine prepares its surface (GL current, as its textures are
// GL objects) and destroyed with the engine after its workers stopped.

#include <memory>
#include <map>
#include <utility>
#include <vector>

class CLabelMaker;
class GLMapper;
class MapLabelsManager;
class TgAsyncTaskManager;
class TgGrid;
struct TgReadyGrids;
struct vx_mappoi_struct;

class VxEngineLabels {
 public:
  explicit VxEngineLabels(GLMapper* engine);
  ~VxEngineLabels();
  VxEngineLabels(const VxEngineLabels&) = delete;
  VxEngineLabels& operator=(const VxEngineLabels&) = delete;

  CLabelMaker& Maker() { return *m_maker; }
  MapLabelsManager& Manager() { return *m_manager; }
  // Copies the host's width callback into the width cache (frame start).
  void SyncCallbacks();
  // One layout with the frame's mode: the road names of the ready road grids
  // and the POI names of the ready standard grids, in the live camera.
  void Layout(int mode, const TgReadyGrids& ready);
  // The labels pass, fading in by the frame ratio: the names of the grids
  // drawn in this frame (`ready`).
  void Draw(double frameRatio, const TgReadyGrids& ready);
  // Queues a text bitmap task on the loader worker for every text drawing
  // found without texture (one task per text), and wakes the worker.
  int StartFillRequiredChars(TgAsyncTaskManager* loader);
  // The placed labels that stand in the view (road names, and point labels
  // whose rectangle meets the view).
  size_t PlacedCount() const;
  // The POI hit test of vx_mapengine_selectmappois on the shown labels; a hit
  // selects the POI's subway lines on the standard map.
  int SelectPoi(int x, int y, int radius, vx_mappoi_struct* record);

 private:
  GLMapper* m_engine;
  std::unique_ptr<CLabelMaker> m_maker;
  std::unique_ptr<MapLabelsManager> m_manager;
  struct GridLabels;
  // The candidate templates of the grids of the last layout; placed items
  // point at their roads.
  using GridKey = std::pair<const TgGrid*, int>;  // the grid and the kind it is listed as
  std::map<GridKey, std::shared_ptr<GridLabels>> m_grids;
};
