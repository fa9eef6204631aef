// QVMapView: what it tells its delegate of its parts' events. The loading
// events come from the data provider's download workers: each is moved to
// the main queue at once with a weak handle to the map view, and the
// delegate is read there, never on the worker.

#include "mapkit/mapview/qv_map_view.hpp"
#include "platform/dispatch/main_queue.hpp"

namespace {

using M = QVMapViewDelegateMethod;

// Runs `call` with the map view on the main queue, when it is still there.
template <class Call>
void OnMainQueue(std::weak_ptr<QVMapView> self, Call call) {
  platform::dispatch::main_queue::shared().post([self = std::move(self), call = std::move(call)] {
    if (std::shared_ptr<QVMapView> v = self.lock()) call(*v);
  });
}

}  // namespace

void QVMapView::willStartLoading() {
  OnMainQueue(m_weakSelf, [](QVMapView& v) {
    if (auto d = v.m_delegate.implementing(M::mapViewWillStartLoadingMap)) d->mapViewWillStartLoadingMap(v);
  });
}

void QVMapView::didFinishLoadingWithDataSize(long size) {
  OnMainQueue(m_weakSelf, [size](QVMapView& v) {
    if (auto d = v.m_delegate.implementing(M::mapViewDidFinishLoadingMap))
      d->mapViewDidFinishLoadingMap(v, static_cast<std::int64_t>(size));
  });
}

void QVMapView::didFailLoadingWithError(const mapkit::Error& error) {
  OnMainQueue(m_weakSelf, [error](QVMapView& v) {
    if (auto d = v.m_delegate.implementing(M::mapViewDidFailLoadingMap)) d->mapViewDidFailLoadingMap(v, error);
  });
}

void QVMapView::setIndoorViewIsHidden(bool hidden) {
  if (m_indoorView) m_indoorView->setInternalHide(hidden);
}

void QVMapView::didFinishLoadingIndoorWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& info) {
  if (m_indoorView) m_indoorView->setIndoorInfo(info);
}

void QVMapView::didQVIndoorValueChangedWithIndoorInfo(const std::shared_ptr<QVIndoorInfo>& info) {
  if (QVES1Render* r = render(); r != nullptr && info) r->setIndoorInfo(*info);
}

void QVMapView::mapDidReloaded() {
  popMapStatus();
  if (auto d = m_delegate.implementing(M::offlineDataDidReload)) d->offlineDataDidReload(*this);
}

bool QVMapView::shouldAnnotationViewCalloutHighlight() const {
  return static_cast<bool>(m_delegate.implementing(M::didAnnotationViewCalloutTapped));
}
