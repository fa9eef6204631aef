// Any bytes as the coder of a map view: the archive is refused or opened
// without reading outside the input, and the frame read from it is either
// refused with a reason or finite with a size of at least zero.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/foundation/keyed_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::optional<platform::foundation::keyed_unarchiver> coder = platform::foundation::keyed_unarchiver::open(in);
  if (!coder) return 0;
  std::string why;
  const std::optional<platform::ui::rect> frame = QVMapView::frameWithCoder(*coder, &why);
  if (!frame) {
    if (why.empty()) std::abort();
    return 0;
  }
  const double v[4] = {frame->origin.x, frame->origin.y, frame->width(), frame->height()};
  for (double x : v)
    if (!std::isfinite(x)) std::abort();
  if (frame->width() < 0 || frame->height() < 0) std::abort();
  return 0;
}
