#pragma once
// The map view's own layer. Platform animations added to it whose key names
// a camera property are handed to its delegate (the map view) instead of
// being run: the delegate answers NO to canHandleAnimation when it takes
// one, and then hears didAddAnimation; the layer keeps nothing. The same
// for removals. Without a delegate the layer behaves as any layer.
//
// Main thread only.
//
// Ownership: the map view's layer; its animation delegate is not owned and is cleared by the map view.

#include <memory>
#include <string>

#include "platform/ui/layer.hpp"

class QVMapLayer;

class QVMapLayerDelegate {
 public:
  virtual ~QVMapLayerDelegate() = default;
  virtual bool mapLayerCanHandleAnimation(QVMapLayer& layer, const std::shared_ptr<platform::ui::animation>& a,
                                          const std::string& key) = 0;
  virtual void mapLayerDidAddAnimation(QVMapLayer& layer, const std::shared_ptr<platform::ui::animation>& a,
                                       const std::string& key) = 0;
  virtual bool mapLayerCanHandleAnimationForKey(QVMapLayer& layer, const std::string& key) = 0;
  virtual void mapLayerDidRemoveAnimationForKey(QVMapLayer& layer, const std::string& key) = 0;
};

class QVMapLayer : public platform::ui::layer {
 public:
  static std::shared_ptr<QVMapLayer> make() { return std::make_shared<QVMapLayer>(); }
  QVMapLayerDelegate* coreAnimationDelegate() const { return m_delegate; }
  void setCoreAnimationDelegate(QVMapLayerDelegate* d) { m_delegate = d; }  // not owned

  void add_animation(const std::shared_ptr<platform::ui::animation>& a, const std::string& key) override;
  void remove_animation(const std::string& key) override;

 private:
  QVMapLayerDelegate* m_delegate = nullptr;
};
