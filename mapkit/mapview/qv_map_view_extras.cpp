// Map view extras: snapshots made of the GL frame, the annotation floor and
// the logo; reloading the engine after offline data changed (the camera and
// settings saved and put back); the navigation style; the frame cap; the
// description.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "mapkit/mapview/qv_map_view.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "platform/graphics/context.hpp"
#include "platform/ui/compositor.hpp"
#include "platform/ui/screen.hpp"

namespace {

using platform::graphics::image;
using platform::ui::rect;

// Rounds outward, so no part of the input is lost: the origin goes down and the far edge up to
// whole numbers. For x 10.4 and width 5.2 the edges 10.4 and 15.6 become 10 and 16, a width of 6.
rect Integral(const rect& r) {
  const double x0 = std::floor(r.x()), y0 = std::floor(r.y());
  const double x1 = std::ceil(r.x() + r.width()), y1 = std::ceil(r.y() + r.height());
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

// Works in the view's points. The requested rect is cut to the bounds, rounded and enlarged to
// hold the logo; the GL frame and the annotation floor are then cut to that same area, and the
// logo is laid over them. The image can therefore cover more than was asked for.
std::optional<image> QVMapView::takeSnapshotInRect(const rect& r, bool includeAnnotation) {
  if (!r.is_finite()) return std::nullopt;
  const rect b = bounds();
  const rect want = r.standardized();
  if (!want.intersects(b)) return std::nullopt;
  const rect cut = want.intersection(b);
  if (cut.is_null() || cut.width() <= 0 || cut.height() <= 0) return std::nullopt;
  const rect R = Integral(cut);
  const rect L = unionFrameForSubviews(m_logoImageView.get(), this);
  // The extra 10 leaves 5 points on each side of the logo. With a 60x20 logo the minimum is 70x30,
  // so {300, 400, 20, 10} in a 320x480 view becomes {250, 400, 70, 30}.
  const rect C = constraintRect(R, b, {L.width() + 10, L.height() + 10});
  const double s = platform::ui::screen::main().scale();
  // cutImage counts in pixels: at scale 2, {250, 400, 70, 30} becomes {500, 800, 140, 60}.
  const rect Cpx{C.x() * s, C.y() * s, C.width() * s, C.height() * s};
  std::optional<image> first = cutImage(takeOpenGLESSnapshotWithPath(C), Cpx);
  // The map picture is required; a missing annotation or logo picture is merely skipped when
  // combining.
  if (!first) return std::nullopt;
  std::optional<image> second;
  if (includeAnnotation && m_annotationFloor) {
    // The floor is rendered at its full size and only clipped to C, so its pixels keep their place
    // and the same pixel rect cuts it.
    second = cutImage(takeSnapshotOnView(m_annotationFloor.get(), m_annotationFloor->bounds().extent, C), Cpx);
  }
  std::optional<image> logo = takeSnapshotOnView(m_logoImageView.get(), L.extent, std::nullopt);
  return imageByCombiningInConstraintSize(C.extent, first, second, logo, {5, C.height() - 5 - L.height()});
}

// The clip does not crop: the frame keeps its full size and pixels outside the clip become zero,
// so callers still cut it with coordinates of the whole view.
std::optional<image> QVMapView::takeOpenGLESSnapshotWithPath(const std::optional<rect>& clip) {
  QVES1Render* host = render();
  if (host == nullptr || !m_baseMapView) return std::nullopt;
  // Only the frame drawn for this call counts: leftovers are dropped, and
  // when no frame can be drawn nothing stays asked for.
  host->cancelSnapshot();
  if (!m_baseMapView->isAnimating()) return std::nullopt;
  // The request must come before drawView, because it applies to the next frame, and the image is
  // read straight after that draw.
  host->takeSnapshotOnNextFrame();
  m_baseMapView->drawView();
  std::optional<image> frame = host->snapshotImage();
  host->cancelSnapshot();
  if (!frame || frame->width <= 0 || frame->height <= 0) return std::nullopt;
  frame->scale = platform::ui::screen::main().scale();
  if (clip) {
    const double s = frame->scale;
    // Clamping comes before the cast, so the bounds are valid ints and stay inside the pixel
    // buffer; floor and ceil keep pixels the clip only partly covers.
    const int x0 = static_cast<int>(std::clamp(std::floor(clip->x() * s), 0.0, double(frame->width)));
    const int y0 = static_cast<int>(std::clamp(std::floor(clip->y() * s), 0.0, double(frame->height)));
    const int x1 = static_cast<int>(std::clamp(std::ceil((clip->x() + clip->width()) * s), 0.0, double(frame->width)));
    const int y1 =
        static_cast<int>(std::clamp(std::ceil((clip->y() + clip->height()) * s), 0.0, double(frame->height)));
    // Cleared outside the clip: whole rows above and below, and the row
    // parts left and right of it.
    const size_t row = static_cast<size_t>(frame->width) * 4;
    // Clears the pixels from `from` up to but not including `to`, four bytes each; an empty span
    // is skipped.
    auto clear = [&](int y, int from, int to) {
      if (to > from) std::fill_n(frame->rgba.begin() + y * row + size_t(from) * 4, size_t(to - from) * 4, 0);
    };
    for (int y = 0; y < frame->height; ++y) {
      if (y < y0 || y >= y1) {
        clear(y, 0, frame->width);
      } else {
        clear(y, 0, x0);
        clear(y, x1, frame->width);
      }
    }
  }
  return frame;
}

// Draws the view's layer into a fresh context of the given size at screen scale. A null view or a
// context that can't be made gives no image.
std::optional<image> QVMapView::takeSnapshotOnView(platform::ui::view* v, platform::ui::size size,
                                                   const std::optional<rect>& clip) {
  if (v == nullptr) return std::nullopt;
  auto c = platform::graphics::context::make(size.width, size.height, platform::ui::screen::main().scale());
  if (!c) return std::nullopt;
  if (clip) c->clip_to_rect({clip->x(), clip->y(), clip->width(), clip->height()});
  platform::ui::compositor::render_root(*c, *v->layer());
  return c->make_image();
}

// Recursively joins the view's frame with those of all its descendants, in inView's coordinates,
// so subviews reaching outside their parent count too.
rect QVMapView::unionFrameForSubviews(platform::ui::view* v, platform::ui::view* inView) {
  if (v == nullptr || inView == nullptr) return {};
  const rect f = v->frame();
  rect u = f;
  // A frame is expressed in its superview's coordinates, so a direct child of inView needs no
  // conversion. Otherwise only the origin is converted and the size is kept.
  if (v->superview() != nullptr && v->superview() != inView) {
    const platform::ui::point o = v->superview()->convert_point_to(f.origin, inView);
    u = {o.x, o.y, f.width(), f.height()};
  }
  for (const auto& sub : v->subviews()) u = u.united(unionFrameForSubviews(sub.get(), inView));
  return u;
}

// Copies out a pixel rect limited to the image, so the result can be smaller than px.
std::optional<image> QVMapView::cutImage(const std::optional<image>& img, const rect& px) {
  if (!img || !px.is_finite()) return std::nullopt;
  const int x0 = static_cast<int>(std::clamp(std::floor(px.x()), 0.0, double(img->width)));
  const int y0 = static_cast<int>(std::clamp(std::floor(px.y()), 0.0, double(img->height)));
  const int x1 = static_cast<int>(std::clamp(std::ceil(px.x() + px.width()), 0.0, double(img->width)));
  const int y1 = static_cast<int>(std::clamp(std::ceil(px.y() + px.height()), 0.0, double(img->height)));
  // A rect wholly outside the image clamps to one edge and ends up empty here.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  image out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.scale = platform::ui::screen::main().scale();
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    // Source rows are img->width pixels long, destination rows out.width. In a 640-pixel-wide
    // image, x0 500 and y0 800 start at byte (800 * 640 + 500) * 4 = 2050000.
    const auto from = img->rgba.begin() + (static_cast<size_t>(y + y0) * img->width + x0) * 4;
    std::copy(from, from + out.width * 4, out.rgba.begin() + static_cast<size_t>(y) * out.width * 4);
  }
  return out;
}

std::optional<image> QVMapView::imageByCombiningInConstraintSize(platform::ui::size size,
                                                                 const std::optional<image>& first,
                                                                 const std::optional<image>& second,
                                                                 const std::optional<image>& logo,
                                                                 platform::ui::point logoPosition) {
  auto c = platform::graphics::context::make(size.width, size.height, platform::ui::screen::main().scale());
  if (!c) return std::nullopt;
  auto draw = [&](const std::optional<image>& img, double x, double y) {
    if (!img || img->width <= 0 || img->height <= 0) return;
    const auto p = platform::graphics::picture::make(*img);
    if (p) c->draw_picture(*p, {x, y, p->width(), p->height()});
  };
  // Drawing order is stacking order: map, annotations, then the logo on top.
  draw(first, 0, 0);
  draw(second, 0, 0);
  draw(logo, logoPosition.x, logoPosition.y);
  return c->make_image();
}

// Enlarges a rect to the minimum size, growing right and down first, then moving it back by
// whatever passes inRect's far edge. A rect not contained in inRect is only logged, and work goes
// on with it.
rect QVMapView::constraintRect(const rect& theRect, const rect& inRect, platform::ui::size minimumSize) {
  rect r = theRect;
  if (!inRect.contains(theRect)) {
    std::fprintf(stderr, "%s: inRect = {{%g, %g}, {%g, %g}} did not contain theRect = {{%g, %g}, {%g, %g}}\n",
                 "-[QVMapView constraintRect:inRect:minimumSize:]", inRect.x(), inRect.y(), inRect.width(),
                 inRect.height(), theRect.x(), theRect.y(), theRect.width(), theRect.height());
  }
  if (r.width() < minimumSize.width) {
    r.extent.width = minimumSize.width;
    const double excess = r.x() + r.width() - (inRect.x() + inRect.width());
    if (excess > 0) r.origin.x -= excess;
  }
  if (r.height() < minimumSize.height) {
    r.extent.height = minimumSize.height;
    const double excess = r.y() + r.height() - (inRect.y() + inRect.height());
    if (excess > 0) r.origin.y -= excess;
  }
  return r;
}

// A refusal comes before the delegate is told or any status is saved, so a false return leaves
// nothing to undo.
bool QVMapView::reloadMap() {
  if (applicationInBackgroundState() || openGLESDisabled()) {
    std::fprintf(stderr, "%s\n", "reloadMap执行失败，因为地图处于后台或 openGLESDisabled = YES");
    return false;
  }
  if (auto d = m_delegate.implementing(QVMapViewDelegateMethod::offlineDataWillReload)) d->offlineDataWillReload(*this);
  pushMapStatus();
  // The renderer host drops the engine as a barrier on its data queue, so no
  // download hand-over is inside it; the frame makes the new one, and its end
  // reports the reload (mapDidReloaded puts the saved status back and tells
  // the delegate); when that frame did not come, the reload is reported here.
  m_baseMapView->reload();
  m_baseMapView->drawView();
  // A status still saved means the frame's end has not reported; this test keeps the delegate from
  // being told twice.
  if (m_mapStatusBeforeReload) mapDidReloaded();
  return true;
}

void QVMapView::setNaviMapType() {
  QVES1Render* host = render();
  if (host == nullptr) return;
  QVInternalTextureArgument argument;
  // Only map type 2 maps to 1, every other value to 0; m_mapType itself stays unchanged.
  argument.mapType = m_mapType == 2 ? 1 : 0;
  argument.mapStyleType = 2;
  host->updateInternalTextureWithArgument(argument);
}

void QVMapView::changeMapFrame(std::int64_t n) {
  // Without a base map view the cap is dropped, not kept for later.
  if (m_baseMapView) m_baseMapView->setMaxFrame(n);
}

std::string QVMapView::description() {
  const rect b = bounds();
  const CLLocationCoordinate2D c = centerCoordinate();
  char text[256];
  // The centre is printed longitude first. snprintf cuts the text at 255 characters, so a long
  // version string can't overrun the buffer.
  std::snprintf(text, sizeof text, "MapView 3D at {%.0f,%.0f}-{%.0fx%.0f}, center :{%f, %f} version: %s", b.x(), b.y(),
                b.width(), b.height(), c.longitude, c.latitude, QVMapServices::sharedServices().SDKVersion().c_str());
  return text;
}
