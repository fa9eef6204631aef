#pragma once
// The navigation kit's version texts and the user agent every engine HTTP
// request carries; and the kind of network connection the device has now.
//
// Ownership: one process-wide object (sharedServices, a reference); texts are copied.

#include <cstdint>
#include <string>

class VexaNaviServices {
 public:
  // Made on the first call, once per process, safe against concurrent first
  // calls.
  static VexaNaviServices& sharedServices();

  std::string SDKNumberVersion() const;  // "1.4.0"
  std::string SDKVersion() const;        // "v1.4.0"
  std::string userAgent() const;         // "VEXA_SDK_iOS_Navi_1.4.0"

 private:
  VexaNaviServices() = default;
};

class VexaNaviReachability {
 public:
  // 0 no usable connection, 1 a connection that is not cellular, 2 cellular.
  // Any thread; keeps no state.
  static std::int64_t currentNetworkType();
};
