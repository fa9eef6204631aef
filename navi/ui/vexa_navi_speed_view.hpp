#pragma once
// The two badges of the next road camera on the navigation map, both on the
// same base picture: the speed limit it enforces as a number, and a picture
// of its kind. They take no touches. Main thread only.
//
// Ownership: owned by the navigation view; its subviews are its own.

#include <cstdint>
#include <memory>

#include "platform/ui/controls.hpp"

class VexaNaviSpeedBaseView : public platform::ui::view {
 public:
  using rect = platform::ui::rect;
  explicit VexaNaviSpeedBaseView(const rect& frame);
  const std::shared_ptr<platform::ui::image_view>& backgroundImageView() const { return m_backgroundImageView; }

 private:
  std::shared_ptr<platform::ui::image_view> m_backgroundImageView;
};

class VexaNaviSpeedView : public VexaNaviSpeedBaseView {
 public:
  static std::shared_ptr<VexaNaviSpeedView> make(const rect& frame);
  explicit VexaNaviSpeedView(const rect& frame);
  std::int64_t speed() const { return m_speed; }
  void setSpeed(std::int64_t speed);
  const std::shared_ptr<platform::ui::label>& speedLaebl() const { return m_speedLaebl; }

 private:
  std::int64_t m_speed = 0;
  std::shared_ptr<platform::ui::label> m_speedLaebl;
};

class VexaNaviCameraView : public VexaNaviSpeedBaseView {
 public:
  static std::shared_ptr<VexaNaviCameraView> make(const rect& frame);
  explicit VexaNaviCameraView(const rect& frame);
  std::int64_t cameraType() const { return m_cameraType; }
  void setCameraType(std::int64_t type);
  // Kind 1 the camera picture, 2 and above the other one, 0 and below none.
  static platform::graphics::picture::ptr getCameraImageWithCameraType(std::int64_t type);
  const std::shared_ptr<platform::ui::image_view>& cameraImageView() const { return m_cameraImageView; }

 private:
  std::int64_t m_cameraType = 1;
  std::shared_ptr<platform::ui::image_view> m_cameraImageView;
};
