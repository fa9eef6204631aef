#pragma once
// The maneuver icon renderer as the facade drives it: it draws a segment's
// maneuver icon (the few roads of the junction at the segment's end) into a
// canvas of the host's size and colours and returns a 32-bit top-down BMP.
// One process-wide instance from `CManeuverRenderFactory`; the facade
// releases it when it is destroyed.
//
// Threads: the facade serialises every call with its lifecycle lock; the
// renderer takes no lock of its own.

namespace raz {
struct ManeuverIcon;
}

class IManeuverRender {
 public:
  virtual ~IManeuverRender() = default;
  // Canvas size in pixels and the colours (0x00RRGGBB) of background, roads
  // and route arrow. A new size or colour makes the next icon render anew.
  virtual void SetManeuverConfig(int width, int height, int background, int road, int arrow) = 0;
  // The picture of `icon` (BMP header and pixels, owned by the renderer and
  // valid until the next call of either operation) and its size in bytes;
  // null with size 0 when nothing can be drawn. `iconType` is the segment's
  // turn icon code, `cityGroup` its last link's city code / 100.
  virtual unsigned char* GetManeuverIcon(const raz::ManeuverIcon* icon, int iconType, int mainAction,
                                         int cityGroup, int& size) = 0;
};

class CManeuverRenderFactory {
 public:
  static IManeuverRender* GetInstance();
  static void Release();
};
