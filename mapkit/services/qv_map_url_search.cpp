#include "mapkit/services/qv_map_url_search.hpp"

#include <any>
#include <cstdio>
#include <mutex>

#include "mapkit/services/qv_statistics.hpp"
#include "platform/ui/application.hpp"

namespace {

constexpr const char* kVexaScheme = "iosvexa://";
constexpr const char* kDefaultStoreLink = "vexastore://apps.vexa.invalid/cn/app/id0000000000";

std::mutex g_store_mutex;
std::string g_store_link = kDefaultStoreLink;

// 32-bit numbers for "%d": the configurations hold 64-bit ones, which the
// URL forms print as 32-bit integers.
int AsInt32(std::int64_t v) { return static_cast<int>(static_cast<std::int32_t>(v)); }

// Prints twice: the first pass, with no buffer, gives the length and the second fills a string of
// that length. The arguments go through C varargs, so texts must come as c_str(), not as
// std::string. A failed first pass gives an empty text.
template <class... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra 1 is for the terminating zero, for which std::string keeps room; without it the last
  // character would be cut off.
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// any_cast matches the exact type, so a value held as anything but std::string counts as missing
// and gives an empty text.
std::string InfoString(const std::string& key) {
  std::optional<std::any> v = platform::ui::application::shared().info(key);
  if (!v) return {};
  if (const std::string* s = std::any_cast<std::string>(&*v)) return *s;
  return {};
}

bool Open(const std::string& url) {
  // Only the external application's own scheme goes to the platform.
  if (url.rfind(kVexaScheme, 0) != 0) return false;
  return platform::ui::application::shared().open_url(url);
}

}  // namespace

std::string QVNaviConfig::description() const {
  return Format("destination: (%f, %f), strategy: %d", destination.latitude, destination.longitude, AsInt32(strategy));
}

std::string QVRouteConfig::description() const {
  return Format("startCoordinate: (%f, %f), destinationCoordinate: (%f, %f), drivingStrategy: %d, transitStrategy: %d, routeType: %d",
                startCoordinate.latitude, startCoordinate.longitude, destinationCoordinate.latitude,
                destinationCoordinate.longitude, AsInt32(drivingStrategy), AsInt32(transitStrategy), AsInt32(routeType));
}

std::string QVPOIConfig::description() const {
  return Format("keywords: %s, leftTop: (%f, %f), rightBottom: (%f, %f)", keywords.c_str(), leftTopCoordinate.latitude,
                leftTopCoordinate.longitude, rightBottomCoordinate.latitude, rightBottomCoordinate.longitude);
}

std::string QVMapURLSearch::encodedStringWithValue(const std::string& value) {
  return QVStatistics::urlEncodeForKey(value).value_or("");
}

std::string QVMapURLSearch::navigationURL(const QVNaviConfig& c) {
  return Format("iosvexa://navi?sourceApplication=%s&backScheme=%s&poiname=&poiid=&lat=%f&lon=%f&dev=0&style=%d",
                encodedStringWithValue(c.appName).c_str(), encodedStringWithValue(c.appScheme).c_str(),
                c.destination.latitude, c.destination.longitude, AsInt32(c.strategy));
}

std::string QVMapURLSearch::routeSearchURL(const QVRouteConfig& c) {
  // A route type other than 0 or 1 sends strategy 0. With drivingStrategy 2 and transitStrategy 3,
  // routeType 1 gives "m=3&t=1" and routeType 2 gives "m=0&t=2".
  const std::int64_t strategy = c.routeType == 0 ? c.drivingStrategy : c.routeType == 1 ? c.transitStrategy : 0;
  return Format(
      "iosvexa://path?sourceApplication=%s&backScheme=%s&sid=&slat=%f&slon=%f&sname=&did=&dlat=%f&dlon=%f&dname=&m=%d&t=%d&dev=0",
      encodedStringWithValue(c.appName).c_str(), encodedStringWithValue(c.appScheme).c_str(), c.startCoordinate.latitude,
      c.startCoordinate.longitude, c.destinationCoordinate.latitude, c.destinationCoordinate.longitude,
      AsInt32(strategy), AsInt32(c.routeType));
}

std::string QVMapURLSearch::poiSearchURL(const QVPOIConfig& c) {
  return Format("iosvexa://poi?sourceApplication=%s&backScheme=%s&name=%s&lat1=%f&lon1=%f&lat2=%f&lon2=%f&dev=0",
                encodedStringWithValue(c.appName).c_str(), encodedStringWithValue(c.appScheme).c_str(),
                encodedStringWithValue(c.keywords).c_str(), c.leftTopCoordinate.latitude, c.leftTopCoordinate.longitude,
                c.rightBottomCoordinate.latitude, c.rightBottomCoordinate.longitude);
}

bool QVMapURLSearch::canOpenVEXAScheme() { return platform::ui::application::shared().can_open_url(kVexaScheme); }

bool QVMapURLSearch::openVexaNavigation(const QVNaviConfig& config) {
  return canOpenVEXAScheme() && Open(navigationURL(config));
}

bool QVMapURLSearch::openVexaRouteSearch(const QVRouteConfig& config) {
  return canOpenVEXAScheme() && Open(routeSearchURL(config));
}

bool QVMapURLSearch::openVexaPOISearch(const QVPOIConfig& config) {
  return canOpenVEXAScheme() && Open(poiSearchURL(config));
}

void QVMapURLSearch::getLatestVexaApp() { platform::ui::application::shared().open_url(storeLink()); }

void QVMapURLSearch::setStoreLink(const std::string& link) {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  g_store_link = link;
}

std::string QVMapURLSearch::storeLink() {
  std::lock_guard<std::mutex> lock(g_store_mutex);
  return g_store_link;
}

std::optional<std::string> QVMapURLSearch::applicationName() {
  // An empty display name is treated like a missing one, so the lookup moves on to the second key.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    std::string v = InfoString(key);
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

std::optional<std::string> QVMapURLSearch::applicationScheme() {
  std::optional<std::any> v = platform::ui::application::shared().info("CFBundleURLTypes");
  // Points into v, so v has to live as long as types is used.
  const auto* types = v ? std::any_cast<std::vector<QVBundleURLType>>(&*v) : nullptr;
  if (!types) return std::nullopt;
  const std::string identifier = InfoString("CFBundleIdentifier");
  for (const QVBundleURLType& type : *types)
    if (type.name == identifier && !identifier.empty()) {
      // The first type with the matching name decides: if it has no schemes the answer is none,
      // and later types are not looked at.
      if (type.schemes.empty()) return std::nullopt;
      return type.schemes.front();
    }
  return std::nullopt;
}
