// A minimal maneuver icon renderer behind its real interface: it draws
// nothing, so every icon is absent with size 0. Replaced whole, with its
// factory, when the renderer is built (remove this file from the build).

#include "raz/core/facade/minimal/minimal_singleton.hpp"
#include "raz/maneuver/imaneuver_render.hpp"

namespace {

class MinimalManeuverRender final : public IManeuverRender {
 public:
  void SetManeuverConfig(int, int, int, int, int) override {}
  unsigned char* GetManeuverIcon(const raz::ManeuverIcon*, int, int, int, int& size) override {
    size = 0;
    return nullptr;
  }
};

}  // namespace

IManeuverRender* CManeuverRenderFactory::GetInstance() {
  return raz::MinimalSingleton<IManeuverRender, MinimalManeuverRender>::Get();
}
void CManeuverRenderFactory::Release() { raz::MinimalSingleton<IManeuverRender, MinimalManeuverRender>::Release(); }
