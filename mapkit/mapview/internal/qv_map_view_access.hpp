#pragma once
// The map view's internal members for the map kit's tests and benchmarks:
// the answers it gives its parts (reached as the interfaces it implements),
// the camera primitives, the gesture and event handlers and the testing
// switches. Not installed and not included by any public header; a host
// uses QVMapView's public members only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mapkit/mapview/qv_map_view.hpp"

struct QVMapViewAccess {
  // ---- the parts' view of the map view ----
  static QVES1RenderDelegate& renderDelegate(QVMapView& m) { return m; }
  static QVBaseMapViewDelegate& baseViewDelegate(QVMapView& m) { return m; }
  static QVMapLayerDelegate& layerDelegate(QVMapView& m) { return m; }
  static platform::ui::gesture_recognizer_delegate& gestureDelegate(QVMapView& m) { return m; }
  static QVCompassViewDelegate& compassDelegate(QVMapView& m) { return m; }
  static QVOverlayContainerViewDelegate& overlayContainerDelegate(QVMapView& m) { return m; }
  static QVIndoorViewDelegate& indoorDelegate(QVMapView& m) { return m; }
  static QVAnnotationViewHost& annotationHost(QVMapView& m) { return m; }
  static platform::location::location_manager_delegate& locationDelegate(QVMapView& m) { return m; }

  // ---- camera primitives and figures ----
  using Completion = QVMapView::Completion;
  static void scrollToCenterPoint(QVMapView& m, QVMapPoint centre, bool animated, double duration,
                                  std::int64_t timingType, bool usingMapCenter, Completion completion) {
    m.scrollToCenterPoint(centre, animated, duration, timingType, usingMapCenter, std::move(completion));
  }
  static void zoomToLevel(QVMapView& m, double level) { m.zoomToLevel(level); }
  static void rotateToDegree(QVMapView& m, double degree) { m.rotateToDegree(degree); }
  static QVMapPoint currentCenter(QVMapView& m) { return m.currentCenter(); }
  static double normalizeDegree(double degree) { return QVMapView::normalizeDegree(degree); }
  static double normalizeCameraDegree(double degree) { return QVMapView::normalizeCameraDegree(degree); }
  static double zoomScaleFitMapRect(QVMapView& m, const QVMapRect& r, platform::ui::edge_insets padding) {
    return m.zoomScaleFitMapRect(r, padding);
  }
  static void pushMapStatus(QVMapView& m) { m.pushMapStatus(); }
  static void popMapStatus(QVMapView& m) { m.popMapStatus(); }
  static const std::optional<MapStatus>& mapStatusBeforeReload(const QVMapView& m) {
    return m.mapStatusBeforeReload();
  }
  static void notifyDelegateRegionDidChangeAnimated(QVMapView& m, bool animated) {
    m.notifyDelegateRegionDidChangeAnimated(animated);
  }
  static bool needsOperateAfterProjection(const QVMapView& m) { return m.needsOperateAfterProjection(); }
  static void internalSetCenterCoordinate(QVMapView& m, CLLocationCoordinate2D c, bool animated,
                                          bool usingMapCenter) {
    m.internalSetCenterCoordinate(c, animated, usingMapCenter);
  }

  // ---- gestures ----
  static std::optional<QVMapPoint> exactGroundPointForPoint(QVMapView& m, platform::ui::point p) {
    return m.exactGroundPointForPoint(p);
  }
  static std::optional<QVMapView::Inertia> inertiaForVelocity(QVMapView& m, platform::ui::point velocity) {
    return m.inertiaForVelocity(velocity);
  }

  // ---- annotations, location, POI picking ----
  static void updateReusingPool(QVMapView& m) { m.updateReusingPool(); }
  static void refreshHeadingOffsetWithOrientation(QVMapView& m, int orientation) {
    m.refreshHeadingOffsetWithOrientation(orientation);
  }
  static void decreaseUserTrackingModeWithFlag(QVMapView& m, bool keepFollowing) {
    m.decreaseUserTrackingModeWithFlag(keepFollowing);
  }
  static std::optional<std::vector<QVTouchPoi::ptr>> selectPoisAtEnginePoint(QVMapView& m, double x, double y,
                                                                             double radius) {
    return m.selectPoisAtEnginePoint(x, y, radius);
  }
  static void handleSingleTapForPois(QVMapView& m, platform::ui::point p, bool hitAnnotationView) {
    m.handleSingleTapForPois(p, hitAnnotationView);
  }

  // ---- extras and the animation bridge ----
  static platform::ui::rect constraintRect(const platform::ui::rect& theRect, const platform::ui::rect& inRect,
                                           platform::ui::size minimumSize) {
    return QVMapView::constraintRect(theRect, inRect, minimumSize);
  }
  static QVMediaTimingFunction::ptr internalForMediaTimingFunction(const platform::ui::timing_function* f) {
    return QVMapView::internalForMediaTimingFunction(f);
  }
  static bool isValidForAnimationKey(const std::string& key) { return QVMapView::isValidForAnimationKey(key); }

  // ---- testing switches ----
  // Where the settings' engine parameters go: the engine by default; tests
  // record them on their way.
  static void setEngineParameterSink(QVMapView& m, QVMapView::EngineParameterSink sink) {
    m.m_parameterSink = std::move(sink);
  }
  // The once-per-process map-ready count and flag start again.
  static void resetMapReadyForTesting();
};
