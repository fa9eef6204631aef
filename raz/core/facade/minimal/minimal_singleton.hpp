#pragma once
// The one process-wide instance that each minimal module's factory keeps,
// as the real factories do. Created on first GetInstance, deleted by Release.

namespace raz {

template <class Interface, class Module>
struct MinimalSingleton {
  static inline Interface* instance = nullptr;
  static Interface* Get() {
    if (instance == nullptr) instance = new Module();
    return instance;
  }
  static void Release() {
    delete instance;
    instance = nullptr;
  }
};

}  // namespace raz
