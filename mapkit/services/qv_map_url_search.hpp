#pragma once
// Hand-off to the external map application: navigation to a destination, a
// route search between two points and a place search in a rectangle, each
// as an "iosvexa://" URL that the application opens in the external
// application (platform/ui's application: a handler per URL scheme). The
// configuration names the host application and its own URL scheme, so the
// external application can offer the way back.
//
// Only URLs of the "iosvexa" scheme and the store link are ever handed to
// the platform. Text values are percent-encoded as UTF-8 (letters, digits,
// '-', '_' and '.' stay); numbers are printed as they are, coordinates with
// six decimals and strategies as 32-bit integers. Main thread.
//
// Ownership: plain values and functions; texts are copied.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/location.hpp"

using QVCoordinate = platform::location::coordinate;

struct QVNaviConfig {
  std::string appScheme;
  std::string appName;
  QVCoordinate destination;
  std::int64_t strategy = 0;
  // "destination: (%f, %f), strategy: %d"
  std::string description() const;
};

struct QVRouteConfig {
  std::string appScheme;
  std::string appName;
  QVCoordinate startCoordinate;
  QVCoordinate destinationCoordinate;
  std::int64_t drivingStrategy = 0;  // used when routeType is 0
  std::int64_t transitStrategy = 0;  // used when routeType is 1
  std::int64_t routeType = 0;        // 0 driving, 1 public transport, others passed on
  std::string description() const;
};

struct QVPOIConfig {
  std::string appScheme;
  std::string appName;
  std::string keywords;
  QVCoordinate leftTopCoordinate;
  QVCoordinate rightBottomCoordinate;
  std::string description() const;
};

class QVMapURLSearch {
 public:
  // True when the platform opened the URL; false, opening nothing, when the
  // external application is not installed.
  static bool openVexaNavigation(const QVNaviConfig& config);
  static bool openVexaRouteSearch(const QVRouteConfig& config);
  static bool openVexaPOISearch(const QVPOIConfig& config);
  // Whether "iosvexa://" can be opened.
  static bool canOpenVEXAScheme();
  // Opens the store page of the external application (the store link).
  static void getLatestVexaApp();
  // The host's display name ("CFBundleDisplayName", else "CFBundleName").
  static std::optional<std::string> applicationName();
  // The first URL scheme of the host's URL type named after its bundle
  // identifier ("CFBundleURLTypes"; see below), or none.
  static std::optional<std::string> applicationScheme();
  // Empty for an empty text, else percent-encoded.
  static std::string encodedStringWithValue(const std::string& value);

  // The URL texts the three operations open.
  static std::string navigationURL(const QVNaviConfig& config);
  static std::string routeSearchURL(const QVRouteConfig& config);
  static std::string poiSearchURL(const QVPOIConfig& config);

  // The store link: a setting (the store host, country path and application
  // id of the external application's page).
  static void setStoreLink(const std::string& link);
  static std::string storeLink();
};

// One URL type of the host's info dictionary: its name and URL schemes. The
// info value "CFBundleURLTypes" holds a std::vector of them.
struct QVBundleURLType {
  std::string name;
  std::vector<std::string> schemes;
};
