/*
 * Moves and draws the markers of the navigation map. A new coordinate on the car model reaches the
 * car view through the observer registered in initWithAnnotation; the view turns it into a map
 * point and writes both axes into its car layer. Each write picks a glide or a jump, and display()
 * then turns the map point shown at that moment into a screen position for the view's layer.
 * Turning the car is a separate path, which reads the angles from the model only when
 * updateRotateDegreeAnimated is called. The point markers just choose between a given picture and
 * a default one.
 */
#include "navi/ui/vexa_navi_route_markers.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "mapkit/mapview/qv_map_view.hpp"
#include "navi/ui/vexa_navi_ui_support.hpp"
#include "platform/ui/animation.hpp"
#include "platform/ui/view.hpp"

namespace ui = platform::ui;

// ---- the car model ----

void VexaNaviCarAnnotation::setCoordinate(CLLocationCoordinate2D c) {
  storeCoordinate(c);
  // Observers may add observers or drop their owner while told: walk a copy.
  std::erase_if(m_observers, [](const Observer& o) { return o.owner.expired(); });
  const auto observers = m_observers;
  for (const Observer& o : observers) {
    // The lock keeps the owner alive during its call; an owner that an earlier observer in this
    // round released is skipped.
    if (const auto alive = o.owner.lock()) o.call(*this);
  }
}

void VexaNaviCarAnnotation::addCoordinateObserver(std::weak_ptr<void> owner,
                                                  std::function<void(const VexaNaviCarAnnotation&)> observer) {
  // Nothing is called on registration, so an observer that needs the present coordinate must read
  // it itself. A second registration by the same owner is called as well.
  m_observers.push_back({std::move(owner), std::move(observer)});
}

// ---- the car's layer ----

namespace {

constexpr const char* kMapPointX = "mapPointX";
constexpr const char* kMapPointY = "mapPointY";

bool IsMapPointKey(const std::string& key) { return key == kMapPointX || key == kMapPointY; }

// A missing value and one that is not a double both read as 0, which action_for_key takes as
// nothing shown yet.
double DoubleOf(const std::optional<ui::value>& v) {
  if (!v) return 0;
  const double* d = std::get_if<double>(&*v);
  return d ? *d : 0;
}

}  // namespace

double VexaNaviCarAnnotationLayer::mapPointX() const { return DoubleOf(value_for_key(kMapPointX)); }
double VexaNaviCarAnnotationLayer::mapPointY() const { return DoubleOf(value_for_key(kMapPointY)); }

void VexaNaviCarAnnotationLayer::setMapPoint(const char* key, double v) {
  // The refusal is per axis: a bad x with a good y would move y alone, so callers check both
  // before setting either.
  if (!std::isfinite(v)) return;
  // The action starts from what is on screen now; the presentation is read
  // before the model changes (afterwards it would show the new value).
  m_shownBefore = DoubleOf(presentation_value(key));
  set_value(key, v);
}

std::shared_ptr<ui::animation> VexaNaviCarAnnotationLayer::action_for_key(const std::string& key) {
  if (!IsMapPointKey(key)) return ui::layer::action_for_key(key);
  // m_shownBefore serves both keys and is right only because setMapPoint refills it for the key it
  // is about to set.
  if (m_shownBefore == 0.0) return nullptr;
  auto a = ui::basic_animation::make(key, ui::value(m_shownBefore), std::nullopt, kGlideDuration);
  a->timing = ui::timing_function::default_timing();
  return a;
}

// Marks the two keys as needing display, since display() is what moves the car; without this their
// values would change and the car would stay put.
bool VexaNaviCarAnnotationLayer::needs_display_for_key(const std::string& key) const {
  return IsMapPointKey(key) || ui::layer::needs_display_for_key(key);
}

void VexaNaviCarAnnotationLayer::display() {
  // Reads the values on screen, not the model's: in a glide from 1000 to 1100, a frame that shows
  // 1040 places the car at 1040.
  const ui::layer_values shown = presentation();
  const QVMapPoint p{DoubleOf(shown.get(kMapPointX)), DoubleOf(shown.get(kMapPointY))};
  if (const auto map = m_mapView.lock()) {
    const ui::point screen = map->pointForMapPoint(p);
    if (std::isfinite(screen.x) && std::isfinite(screen.y)) {
      // The superlayer is the car view's own layer, so the car and compass pictures move along
      // with it.
      if (ui::layer* placed = superlayer()) {
        placed->set_position(screen);
      } else {
        set_position(screen);
      }
      ++m_placements;
    }
  }
  ui::layer::display();
}

// ---- point views ----

VexaNaviPointAnnotationViewBase::VexaNaviPointAnnotationViewBase(std::shared_ptr<QVAnnotation> a,
                                                                 std::string reuseIdentifier)
    : QVAnnotationView(std::move(a), std::move(reuseIdentifier)) {
  set_background_color(ui::color::clear());
}

void VexaNaviPointAnnotationViewBase::baseSetImage(platform::graphics::picture::ptr p) {
  m_image = std::move(p);
  const ui::rect b = bounds();
  // No picture gives an empty size, so the marker shrinks to nothing but keeps its bounds origin.
  const ui::size s = m_image ? ui::size{m_image->width(), m_image->height()} : ui::size{0, 0};
  set_bounds({b.origin, s});
  set_needs_display();
}

void VexaNaviPointAnnotationViewBase::draw_rect(platform::graphics::context& c, const ui::rect&) {
  if (m_image) c.draw_picture(*m_image, ui::box_of(bounds()));
}

namespace {

// The way point's and the end's default: the picture in 35 x 45 points with
// its tip on the point.
void SetPinImage(VexaNaviPointAnnotationViewBase& v, platform::graphics::picture::ptr p, const char* fallback) {
  if (p) {
    v.baseSetImage(std::move(p));
    // Undoes the offset that an earlier call without a picture may have left on this view.
    v.setCenterOffset({0, 0});
    return;
  }
  v.baseSetImage(navi::ui::Picture(fallback));
  // Must follow baseSetImage, which sets the bounds to the picture's own size.
  v.set_bounds({v.bounds().origin, {35, 45}});
  v.setCenterOffset({0, -18});
}

}  // namespace

void VexaNaviWayPointAnnotationView::setImage(platform::graphics::picture::ptr p) {
  SetPinImage(*this, std::move(p), "default_navi_route_waypoint");
}

void VexaNaviEndPointAnnotationView::setImage(platform::graphics::picture::ptr p) {
  SetPinImage(*this, std::move(p), "default_navi_route_endpoint");
}

void VexaNaviCameraAnnotationView::setImage(platform::graphics::picture::ptr p) {
  if (p) {
    baseSetImage(std::move(p));
    return;
  }
  baseSetImage(navi::ui::Picture("default_navi_route_camera"));
  set_bounds({bounds().origin, {22, 22}});
}

// ---- the car view ----

VexaNaviCarAnnotationView::VexaNaviCarAnnotationView(std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier)
    : QVAnnotationView(std::move(a), std::move(reuseIdentifier)) {
  layer()->add_sublayer(m_carLayer);
}

std::shared_ptr<VexaNaviCarAnnotationView> VexaNaviCarAnnotationView::initWithAnnotation(
    std::shared_ptr<QVAnnotation> a, std::string reuseIdentifier) {
  auto v = std::make_shared<VexaNaviCarAnnotationView>(a, std::move(reuseIdentifier));
  v->set_background_color(ui::color::clear());
  if (a) {
    const QVMapPoint p = QVMapPointForCoordinate(a->coordinate());
    // An unusable start leaves the layer at 0, so the first good coordinate jumps into place
    // instead of gliding in from the map's corner.
    if (std::isfinite(p.x) && std::isfinite(p.y)) {
      v->carLayer().setMapPointX(p.x);
      v->carLayer().setMapPointY(p.y);
    }
  }
  // The constructor alone leaves both image views null, and updateRotateDegreeAnimated uses them
  // unchecked, so car views have to be made through initWithAnnotation.
  v->createCarAnnotationView();
  if (auto car = std::dynamic_pointer_cast<VexaNaviCarAnnotation>(a)) {
    // The model stores this closure, so a strong pointer in it would let the model keep its view
    // alive.
    std::weak_ptr<VexaNaviCarAnnotationView> weak = v;
    car->addCoordinateObserver(v, [weak](const VexaNaviCarAnnotation& c) {
      if (const auto view = weak.lock()) view->observeCoordinate(c);
    });
  }
  return v;
}

void VexaNaviCarAnnotationView::setMapView(std::weak_ptr<QVMapView> map) {
  m_mapView = map;
  carLayer().setMapView(std::move(map));
}

void VexaNaviCarAnnotationView::observeCoordinate(const VexaNaviCarAnnotation& car) {
  const QVMapPoint p = QVMapPointForCoordinate(car.coordinate());
  // A position that is not one (NaN, out of range) leaves the car where it is.
  if (!CLLocationCoordinate2DIsValid(car.coordinate()) || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // The axes are set one after the other, each with its own animation of equal duration and
  // timing.
  carLayer().setMapPointX(p.x);
  carLayer().setMapPointY(p.y);
  carLayer().setMapView(m_mapView);
}

double VexaNaviCarAnnotationView::normalizeDegree(double degree) {
  if (!std::isfinite(degree)) return 0;
  // fmod keeps the sign of its input, hence the shift for negatives: -90 becomes 270, while 725
  // becomes 5.
  const double r = std::fmod(degree, 360.0);
  return r < 0 ? r + 360.0 : r;
}

void VexaNaviCarAnnotationView::createCarAnnotationView() {
  const auto car = navi::ui::Picture("default_navi_car_icon");
  const auto compass = navi::ui::Picture("default_navi_location_compass");
  m_carImageView = ui::image_view::make(car);
  m_carImageView->set_frame({0, 0, 60, 60});
  m_compassImageView = ui::image_view::make(compass);
  m_compassImageView->set_frame({{0, 0}, compass ? ui::size{compass->width(), compass->height()} : ui::size{0, 0}});
  const ui::rect b = bounds();
  const ui::point mid{b.x() + b.width() / 2, b.y() + b.height() / 2};
  // With empty bounds at the origin the middle is (0, 0), so the 60 x 60 car picture reaches from
  // -30 to 30 on both axes.
  m_carImageView->set_center(mid);
  m_compassImageView->set_center(mid);
  add_subview(m_carImageView);
  // Added last, so the ring lies above the car.
  add_subview(m_compassImageView);
}

void VexaNaviCarAnnotationView::updateRotateDegreeAnimated(bool animated) {
  const auto car = std::dynamic_pointer_cast<VexaNaviCarAnnotation>(annotation());
  if (!car) return;
  const double duration = animated ? double(kRotateDuration) : 0.0;
  const auto carView = m_carImageView;
  const auto compassView = m_compassImageView;
  const double carAngle = normalizeDegree(car->carDirection()) / 180.0 * std::numbers::pi;
  const double compassAngle = normalizeDegree(car->compassDirection()) / 180.0 * std::numbers::pi;
  const bool showCompass = car->showCompass();
  // The block captures copies of the pointers and the angles already worked out, so it depends on
  // neither this view nor later changes to the model.
  ui::view::animate(duration, 0, ui::animation_options::curve_linear, [=] {
    carView->set_transform(ui::affine::rotation(carAngle));
    compassView->set_hidden(!showCompass);
    if (showCompass) compassView->set_transform(ui::affine::rotation(compassAngle));
  });
}
