#pragma once
// What the navigation view tells the navigation manager of its user's
// actions (the manager adopts it while the view is attached). Every method
// has an empty default body. Main thread only.

#include <cstdint>

class VexaNaviViewInternalDelegate {
 public:
  virtual ~VexaNaviViewInternalDelegate() = default;
  // The view's show mode was set.
  virtual void VexaNaviViewDidChangedViewShowModeTo(std::int64_t /*mode*/) {}
  // The browse button was pressed; `isBrowsing` is the status before.
  virtual void VexaNaviViewBrowseButtonClickedWithCurrentStatus(bool /*isBrowsing*/) {}
  // A continue button was pressed.
  virtual void VexaNaviViewContinueButtonClicked() {}
  // The view's switches changed.
  virtual void VexaNaviViewSetShowTrafficLayer(bool) {}
  virtual void VexaNaviViewSetShowCamera(bool) {}
  virtual void VexaNaviViewSetShowTurnArrow(bool) {}
};
