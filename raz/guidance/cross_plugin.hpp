#pragma once
// When the host shows and hides a junction picture: for the junction at the
// end of the car's segment, within 300 m, an offline picture pair if there is
// one, else (with vector junctions on) a vector picture, asked for in advance
// for the next five junctions. Reaches the junction managers only through the
// guidance frame.

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>

#include "raz/cross/png_picture.hpp"

class CRouteForDG;
class IDG;
class IFrameForDG;

class CCrossPlugin {
 public:
  CCrossPlugin() = default;
  virtual ~CCrossPlugin();
  CCrossPlugin(const CCrossPlugin&) = delete;
  CCrossPlugin& operator=(const CCrossPlugin&) = delete;

  int Init(IDG* dg, IFrameForDG* frame);
  // At every route set-up, with the new route's view.
  void AdaptRoute(CRouteForDG* route, unsigned int segmentCount);
  // After every position: the car's segment and its remaining distance.
  void UpdateCross(CRouteForDG* route, unsigned int segment, unsigned int segmentRemain);
  // Last of a step's notifications, without the guidance mutex.
  void NotifyAfterChanged();
  int HideCross();
  void SetVecMagMapSwitch(int on) { m_vectorOn.store(on); }
  int IsShown() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_shown;
  }

 private:
  enum : int { kShow = 1, kHide = 2 };
  void reset();
  int prepareCross(CRouteForDG* route);
  void freeVector();

  IDG* m_dg = nullptr;
  IFrameForDG* m_frame = nullptr;
  unsigned int m_segCount = 0;
  unsigned int m_curSeg = 0;
  unsigned int m_preparedTo = 0;
  uint8_t m_mayAsk = 1;
  uint8_t m_shown = 0;
  int m_pending = 0;
  tag_PNGPicture m_raster;
  int m_kind = 0;  // 0 none, 1 raster pair, 2 vector picture
  // Handed over by the vector junction manager (array allocation).
  std::unique_ptr<unsigned char[]> m_vector;
  uint16_t m_height = 0;
  uint16_t m_width = 0;
  std::atomic<int> m_vectorOn{1};
  // Frame calls are made without it.
  mutable std::mutex m_mutex;
};
