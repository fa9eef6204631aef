#pragma once
// The map kit's settings: the API key, the service addresses, the crash
// report switch and the version texts with the User-Agent made from them.
//
// One instance per process, made on first use and never released. The host
// sets the values on its main thread before it creates map views; a map
// data provider copies the two data addresses when it is made, so a later
// change reaches only providers made after it. Reads from other threads go
// through a lock, so a late change is never a torn read.
//
// Ownership: one process-wide settings object (sharedServices, a reference); texts are copied.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class QVMapServices {
 public:
  static QVMapServices& sharedServices();

  // An empty key is ignored; the key is never logged.
  void setApiKey(const std::string& key);
  std::string apiKey() const;

  // The address setters take an absolute http or https URL with a host and
  // answer true; any other text (no scheme, another scheme, no host) is
  // refused with a log line saying why, and the address stays as it was.
  // The map data address may lack its trailing '/': paths are joined under
  // it by the URL parser.
  bool setInternalServerAddress(const std::string& address);
  std::string internalServerAddress() const;
  bool setIndoorServerAddress(const std::string& address);
  std::string indoorServerAddress() const;
  // The key that unscrambles the indoor data service's payloads (a value
  // the service and the host share); none by default, and indoor maps stay
  // empty until it is set. Never logged.
  void setIndoorDataKey(std::optional<std::uint64_t> key);
  std::optional<std::uint64_t> indoorDataKey() const;
  bool setManifestServerAddress(const std::string& address);
  std::string manifestServerAddress() const;
  // Older names of the configuration service's address: the first reads it,
  // the second does nothing (the address is set with the setter above).
  std::string manifestServer() const { return manifestServerAddress(); }
  void setManifestServer(const std::string& /*address*/) {}
  bool setTrafficServerAddress(const std::string& address);
  std::string trafficServerAddress() const;

  // Answers whether the value changed; a change is passed on to the
  // analytics store, which installs or removes its crash handler.
  bool setCrashReportEnabled(bool enabled);
  bool crashReportEnabled() const;

  std::string SDKNumberVersion() const;  // "3.2.0"
  std::string SDKVersion() const;        // "v3.2.0"
  std::string userAgent() const;         // "VEXA_SDK_iOS_3DMap_3.2.0"

  // Sets the traffic address back to its default, then asks the manifest
  // for it ("realstatus" -> "url"); a non-empty text there becomes the
  // traffic address, on a background thread, when the reply arrives.
  void initTrafficBaseAddress();
  // Switches the analytics store's crash reporting and logging on.
  void initAnalytics();


 private:
  friend struct QVServicesAccess;
  // The defaults of every setting again.
  void restoreDefaults();
  QVMapServices();
  mutable std::mutex m_mutex;
  std::string m_apiKey;
  std::string m_internal;
  std::string m_indoor;
  std::optional<std::uint64_t> m_indoorKey;
  std::string m_manifest;
  std::string m_traffic;
  bool m_crashReport = true;
};
