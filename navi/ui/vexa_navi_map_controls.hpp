#pragma once
// The small buttons over the navigation map: zoom in, zoom out and route
// browsing; the traffic layer switch; and, in landscape only, more and
// close. Each keeps at most one state that picks a picture and tells its
// delegate of taps; none changes its own state on a tap (the navigation view
// sets it). Main thread only.
//
// Ownership: owned by the navigation view; buttons are their own; each delegate is held weakly.

#include <memory>

#include "platform/ui/controls.hpp"

class VexaNaviOperationViewDelegate {
 public:
  virtual ~VexaNaviOperationViewDelegate() = default;
  virtual void VexaNaviOperationViewZoomInButtonClicked() {}
  virtual void VexaNaviOperationViewZoomOutButtonClicked() {}
  // The browse status before any change.
  virtual void VexaNaviOperationViewBrowseButtonClickedWithCurrentStatus(bool /*isBrowseStatus*/) {}
};

class VexaNaviOperationView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviOperationView> make(const rect& frame);
  explicit VexaNaviOperationView(const rect& frame);
  bool isBrowseStatus() const { return m_isBrowseStatus; }
  void setIsBrowseStatus(bool browse);
  void setDelegate(const std::shared_ptr<VexaNaviOperationViewDelegate>& d) { m_delegate = d; }
  void layout_subviews() override;
  const std::shared_ptr<platform::ui::button>& zoomInButton() const { return m_zoomInButton; }
  const std::shared_ptr<platform::ui::button>& zoomOutButton() const { return m_zoomOutButton; }
  const std::shared_ptr<platform::ui::button>& browseButton() const { return m_browseButton; }
  // How often the browse picture was set.
  int browsePictureChanges() const { return m_browsePictureChanges; }

 private:
  bool m_isBrowseStatus = false;
  int m_browsePictureChanges = 0;
  std::weak_ptr<VexaNaviOperationViewDelegate> m_delegate;
  std::shared_ptr<platform::ui::button> m_zoomInButton;
  std::shared_ptr<platform::ui::button> m_zoomOutButton;
  std::shared_ptr<platform::ui::button> m_browseButton;
};

class VexaNaviTrafficStatusViewDelegate {
 public:
  virtual ~VexaNaviTrafficStatusViewDelegate() = default;
  virtual void VexaNaviTrafficStatusViewStatusButtonClicked() {}
};

class VexaNaviTrafficStatusView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviTrafficStatusView> make(const rect& frame);
  explicit VexaNaviTrafficStatusView(const rect& frame);
  bool showTrafficStatus() const { return m_showTrafficStatus; }
  void setShowTrafficStatus(bool show);
  void setDelegate(const std::shared_ptr<VexaNaviTrafficStatusViewDelegate>& d) { m_delegate = d; }
  void layout_subviews() override;
  const std::shared_ptr<platform::ui::button>& statusButton() const { return m_statusButton; }

 private:
  bool m_showTrafficStatus = false;
  std::weak_ptr<VexaNaviTrafficStatusViewDelegate> m_delegate;
  std::shared_ptr<platform::ui::button> m_statusButton;
};

class VexaNaviLandscapeMoreViewDelegate {
 public:
  virtual ~VexaNaviLandscapeMoreViewDelegate() = default;
  virtual void VexaNaviLandscapeMoreViewClicked() {}
};

class VexaNaviLandscapeMoreView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviLandscapeMoreView> make(const rect& frame);
  explicit VexaNaviLandscapeMoreView(const rect& frame);
  void setDelegate(const std::shared_ptr<VexaNaviLandscapeMoreViewDelegate>& d) { m_delegate = d; }
  void layout_subviews() override;
  const std::shared_ptr<platform::ui::button>& moreButton() const { return m_button; }

 private:
  std::weak_ptr<VexaNaviLandscapeMoreViewDelegate> m_delegate;
  std::shared_ptr<platform::ui::button> m_button;
};

class VexaNaviLandscapeCloseViewDelegate {
 public:
  virtual ~VexaNaviLandscapeCloseViewDelegate() = default;
  virtual void VexaNaviLandscapeCloseViewClicked() {}
};

class VexaNaviLandscapeCloseView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  static std::shared_ptr<VexaNaviLandscapeCloseView> make(const rect& frame);
  explicit VexaNaviLandscapeCloseView(const rect& frame);
  void setDelegate(const std::shared_ptr<VexaNaviLandscapeCloseViewDelegate>& d) { m_delegate = d; }
  void layout_subviews() override;
  const std::shared_ptr<platform::ui::button>& closeButton() const { return m_button; }

 private:
  std::weak_ptr<VexaNaviLandscapeCloseViewDelegate> m_delegate;
  std::shared_ptr<platform::ui::button> m_button;
};
