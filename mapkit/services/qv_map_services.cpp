/*
 * Holds the map kit's process-wide settings: the key, the service addresses, the indoor data key
 * and the crash report switch. Other code reads them through sharedServices() to build request
 * URLs and headers. m_mutex guards the fields and the getters return copies, so threads may read
 * and write at once, though two getters in a row need not see the same moment. An address passes a
 * check before a setter stores it, and a manifest reply can replace the traffic address later,
 * from a worker thread.
 */
#include "mapkit/services/qv_map_services.hpp"

#include <algorithm>

#include "mapkit/services/qv_analytics.hpp"
#include "mapkit/services/qv_map_manifest.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/net/http_message.hpp"

namespace {

// Production endpoints. The host names are placeholders until the services
// have theirs; the paths are part of the service interface. https with peer
// verification, as the platform's HTTP client does for every https address.
constexpr const char* kInternalServer = "https://vmap.vexa.invalid/";
constexpr const char* kIndoorServer = "https://indoor.vexa.invalid/v3/indoor/indoormaps?";
constexpr const char* kManifestServer = "https://config.vexa.invalid/v3/config";
constexpr const char* kTrafficServer = "https://traffic.vexa.invalid/trafficengine/zorbit/";
constexpr const char* kVersion = "3.2.0";

}  // namespace

QVMapServices& QVMapServices::sharedServices() {
  // Made on first use and never deleted, so the reference, and the this pointer held by the
  // traffic callback, stay valid until the process ends.
  static QVMapServices* instance = new QVMapServices();
  return *instance;
}

QVMapServices::QVMapServices() { restoreDefaults(); }

void QVMapServices::restoreDefaults() {
  // The fields are assigned directly because the setters take the same non-recursive mutex and
  // would deadlock here.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_apiKey.clear();
  m_internal = kInternalServer;
  m_indoor = kIndoorServer;
  m_indoorKey.reset();
  m_manifest = kManifestServer;
  m_traffic = kTrafficServer;
  m_crashReport = true;
}

void QVMapServices::setApiKey(const std::string& key) {
  // An empty key is ignored, so a key once set can be replaced but is cleared by restoreDefaults()
  // alone.
  if (key.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_apiKey = key;
}

std::string QVMapServices::apiKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_apiKey;
}

namespace {

// Whether `address` may become the address called `what`; logs why not.
bool TakesAddress(const char* what, const std::string& address) {
  const platform::net::refusal why = platform::net::check_address(address);
  if (why == platform::net::refusal::none) return true;
  // A line read with its end (or a pasted blank) is the likeliest slip.
  const bool blank = std::any_of(address.begin(), address.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
  // The first fitting reason is logged: "localhost:8080" with a line end reports the control
  // character, and without it the missing scheme. The test above compares unsigned values, so
  // bytes from 0x80 up, as in UTF-8 text, do not pass for blanks.
  const char* reason = blank ? "it holds a space or a control character (a line end, a tab)"
                       : address.find("://") == std::string::npos ? "it names no scheme (http:// or https://)"
                       : why == platform::net::refusal::bad_scheme ? "its scheme is neither http nor https"
                                                                   : "it is not an absolute URL with a host";
  // The log never shows a password, key or line break the text may hold.
  mapkit::SystemLog(std::string("The ") + what + " \"" + platform::net::address_for_log(address) +
                    "\" is refused: " + reason +
                    " (for example http://127.0.0.1:8080/). The address stays as it was.");
  return false;
}

}  // namespace

// Each use makes a setter and getter pair. The check and its logging run before the lock is taken,
// and a refused address returns false with the field untouched.
#define VX_ADDRESS_PROPERTY(setter, getter, field, what)         \
  bool QVMapServices::setter(const std::string& address) {       \
    if (!TakesAddress(what, address)) return false;              \
    std::lock_guard<std::mutex> lock(m_mutex);                   \
    field = address;                                             \
    return true;                                                 \
  }                                                              \
  std::string QVMapServices::getter() const {                    \
    std::lock_guard<std::mutex> lock(m_mutex);                   \
    return field;                                                \
  }

VX_ADDRESS_PROPERTY(setInternalServerAddress, internalServerAddress, m_internal, "map data service address")
VX_ADDRESS_PROPERTY(setIndoorServerAddress, indoorServerAddress, m_indoor, "indoor map service address")

void QVMapServices::setIndoorDataKey(std::optional<std::uint64_t> key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_indoorKey = key;
}

std::optional<std::uint64_t> QVMapServices::indoorDataKey() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_indoorKey;
}
VX_ADDRESS_PROPERTY(setManifestServerAddress, manifestServerAddress, m_manifest, "configuration service address")
VX_ADDRESS_PROPERTY(setTrafficServerAddress, trafficServerAddress, m_traffic, "traffic service address")
#undef VX_ADDRESS_PROPERTY

bool QVMapServices::setCrashReportEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_crashReport == enabled) return false;
    m_crashReport = enabled;
  }
  // Called after the lock is released, so QVAnalytics could read these settings from inside the
  // call without a deadlock.
  QVAnalytics::sharedInstance().setCrashReportEnabled(enabled);
  return true;
}

void QVMapServices::initTrafficBaseAddress() {
  // The built-in address goes in first, so there is one to use while the request runs and if it
  // yields nothing.
  setTrafficServerAddress(kTrafficServer);
  QVMapManifest::performManifestRequestWithType(kQVMapManifestTypeRealStatus, [this](QVMapManifest::Result result) {
    // For {"status":"1","result":{"realstatus":{"url":"..."}}} this finds the text of url. A null
    // result gives none and leaves the address alone; a text that is found still has to pass
    // TakesAddress() in the setter.
    std::optional<std::string> url = QVManifestText(result, "realstatus", "url");
    if (url && !url->empty()) setTrafficServerAddress(*url);
  });
}

void QVMapServices::initAnalytics() {
  QVAnalytics::sharedInstance().setCrashReportEnabled(true);
  QVAnalytics::sharedInstance().setLogEnabled(true);
}

bool QVMapServices::crashReportEnabled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_crashReport;
}

// Three forms of one constant: "3.2.0" here, which also fills the manifest URL's version field,
// "v3.2.0" below, and the tail of the User-Agent that QVUserAgentBrand sends.
std::string QVMapServices::SDKNumberVersion() const { return kVersion; }
std::string QVMapServices::SDKVersion() const { return std::string("v") + kVersion; }
std::string QVMapServices::userAgent() const { return std::string("VEXA_SDK_iOS_3DMap_") + kVersion; }
