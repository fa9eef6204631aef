#pragma once
// The navigation screen's public view controller: one VexaNaviView in a
// content view below the status bar, the view's display options as its own
// properties, the landscape flag kept in step with the interface
// orientation, and the view's button callbacks turned into the controller
// delegate's. The host makes one and hands it to the navigation manager,
// which presents it in its own window and drives the view it reads through
// internalNaviView(). Main thread only.
//
// Ownership: made shared by make(); owns its view; a map view passed in is shared; its delegate is held weakly.

#include <cstdint>
#include <memory>

#include "navi/ui/vexa_navi_view.hpp"
#include "platform/ui/view_controller.hpp"

class VexaNaviViewController;

// Every callback has an empty default body.
class VexaNaviViewControllerDelegate {
 public:
  virtual ~VexaNaviViewControllerDelegate() = default;
  // The close button of the bottom bar or of the landscape layout.
  virtual void naviViewControllerCloseButtonClicked(VexaNaviViewController&) {}
  // The more button of the bottom bar or of the landscape layout.
  virtual void naviViewControllerMoreButtonClicked(VexaNaviViewController&) {}
  // A tap on the turn icon of the top panel.
  virtual void naviViewControllerTurnIndicatorViewTapped(VexaNaviViewController&) {}
  // The view follows the car (each time it is told to, also when it did).
  virtual void naviViewControllerDidChangeToFollowing(VexaNaviViewController&) {}
  // The view stopped following the car.
  virtual void naviViewControllerDidChangeToNormal(VexaNaviViewController&) {}
};

class VexaNaviViewController : public platform::ui::view_controller, public VexaNaviViewDelegate {
 public:
  using picture = VexaNaviView::picture;
  // Nothing when the navigation view cannot be made (the navigation
  // resource bundle is missing). The delegate is held weakly.
  static std::shared_ptr<VexaNaviViewController> make(
      const std::shared_ptr<VexaNaviViewControllerDelegate>& delegate = nullptr);
  // The same: the map view is neither used nor kept, the navigation view
  // always builds its own.
  static std::shared_ptr<VexaNaviViewController> make(const std::shared_ptr<QVMapView>& mapView,
                                                      const std::shared_ptr<VexaNaviViewControllerDelegate>& delegate);
  VexaNaviViewController() = default;
  ~VexaNaviViewController() override;

  std::shared_ptr<VexaNaviViewControllerDelegate> delegate() const { return m_delegate.lock(); }
  void setDelegate(const std::shared_ptr<VexaNaviViewControllerDelegate>& d) { m_delegate = d; }

  // The navigation view, the same for the controller's life unless a host
  // sets another (which only swaps the reference).
  const std::shared_ptr<VexaNaviView>& internalNaviView() const { return m_naviView; }
  void setInternalNaviView(std::shared_ptr<VexaNaviView> view) { m_naviView = std::move(view); }
  const platform::ui::view::ptr& contentView() const { return m_contentView; }

  // ---- the navigation view's display options (NO, 0 and nothing without one) ----
  std::int64_t viewShowMode() const { return m_naviView ? m_naviView->viewShowMode() : 0; }
  void setViewShowMode(std::int64_t mode);
  bool isCarLock() const { return m_naviView && m_naviView->lockCarPosition(); }
  void setIsCarLock(bool lock);
  bool showUIElements() const { return m_naviView && m_naviView->showUIElements(); }
  void setShowUIElements(bool show);
  bool showCompass() const { return m_naviView && m_naviView->showCompass(); }
  void setShowCompass(bool show);
  bool showCamera() const { return m_naviView && m_naviView->showCamera(); }
  void setShowCamera(bool show);
  bool showCrossImage() const { return m_naviView && m_naviView->showCrossImage(); }
  void setShowCrossImage(bool show);
  bool showStandardNightType() const { return m_naviView && m_naviView->showStandardNightType(); }
  void setShowStandardNightType(bool night);
  bool showBrowseRouteButton() const { return m_naviView && m_naviView->showBrowseRouteButton(); }
  void setShowBrowseRouteButton(bool show);
  bool showMoreButton() const { return m_naviView && m_naviView->showMoreButton(); }
  void setShowMoreButton(bool show);
  bool showTrafficBar() const { return m_naviView && m_naviView->showTrafficBar(); }
  void setShowTrafficBar(bool show);
  bool showTrafficButton() const { return m_naviView && m_naviView->showTrafficButton(); }
  void setShowTrafficButton(bool show);
  bool showTrafficLayer() const { return m_naviView && m_naviView->showTrafficLayer(); }
  void setShowTrafficLayer(bool show);
  bool showTurnArrow() const { return m_naviView && m_naviView->showTurnArrow(); }
  void setShowTurnArrow(bool show);
  double cameraDegree() const { return m_naviView ? m_naviView->cameraDegree() : 0.0; }
  void setCameraDegree(double degree);
  // The markers' pictures (none for the default); set only.
  void setCameraImage(picture p);
  void setStartPointImage(picture p);
  void setWayPointImage(picture p);
  void setEndPointImage(picture p);

  // The status bar stays, in light colours.
  bool prefers_status_bar_hidden() const override { return false; }
  int preferred_status_bar_style() const override { return 1; }
  // Keeps the view's landscape flag with the interface orientation.
  void view_will_layout_subviews() override;

  // ---- from the navigation view ----
  void VexaNaviViewCloseButtonClicked(VexaNaviView&) override;
  void VexaNaviViewMoreButtonClicked(VexaNaviView&) override;
  void VexaNaviViewTrunIndicatorViewTapped(VexaNaviView&) override;
  void naviViewDidChangeToFollowing(VexaNaviView&) override;
  void naviViewDidChangeToNormal(VexaNaviView&) override;

 private:
  bool createViewHierarchy();
  platform::ui::rect calculateViewRectWithStatusBarFrame();

  platform::ui::view::ptr m_contentView;
  std::shared_ptr<VexaNaviView> m_naviView;
  std::weak_ptr<VexaNaviViewControllerDelegate> m_delegate;
};
