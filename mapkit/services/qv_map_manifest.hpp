#pragma once
// The configuration service's manifest: which features of the map kit are
// switched on, per request, and where some of its resources lie. Class
// operations only; nothing is kept between requests.
//
// Manifest type: a bit set; the names of its set bits, in bit order, joined
// with ';' form the type text (3 is "exception;common"):
//   1 "exception"  error and crash log upload switches
//   2 "common"     general log upload switches
//   4 "offlinemap_with_province_vfour"  offline map packages
//   8 "realstatus" real-time traffic address
//
// A reply counts only when it is JSON whose "status" member is the text
// "1"; its result is then the value of "result", or of "offlinemap" when
// there is no "result". Anything else (not JSON, no or another "status",
// neither member) gives no result.
//
// Requests run on workers of the kit's background queue; each callback
// runs once, on that worker, with the result or none (no reply, a failed
// or timed-out exchange, a reply that does not count). A request that
// cannot be formed calls back at once, on the caller's thread, with none.
//
// Ownership: class operations only; each completion is held until it has run once.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

enum QVMapManifestType : unsigned {
  kQVMapManifestTypeException = 1,
  kQVMapManifestTypeCommon = 2,
  kQVMapManifestTypeOfflineMap = 4,
  kQVMapManifestTypeRealStatus = 8,
};

class QVMapManifest {
 public:
  using Result = std::shared_ptr<const nlohmann::json>;
  using CompletionBlock = std::function<void(Result result)>;

  // None for 0; bits above 8 have no name (16 gives an empty text).
  static std::optional<std::string> typeStringWithType(unsigned type);
  // "<manifestServerAddress>/resource?key=..&output=json&opertype=..&
  // plattype=iOS&product=3dmap&version=3.2.0&ext=standard"; none for type
  // 0. The key is percent-encoded (letters, digits, '-', '_', '.' stay), so
  // no key can add a field; the key never goes to a log.
  static std::optional<std::string> manifestURLWithType(unsigned type);
  // "<manifestServerAddress>/version?key=..&opertype=offlinemap_with_province_vfour&output=json&mapver=..",
  // the key and version percent-encoded the same way.
  static std::string manifestURLToCheckMapVersion(const std::string& localVersion);

  // Nothing is sent without a callback.
  static void performManifestRequestWithType(unsigned type, CompletionBlock completion);
  // A GET of the URL, 15 s time-out, with the "platinfo" header and the kit's
  // User-Agent and log version headers.
  static void performManifestRequestWithURL(const std::optional<std::string>& url, CompletionBlock completion);

  static Result resultWithResponseData(std::string_view body);

  // The exchange's time-out (tests shorten it); 15 s by default.
  static void setRequestTimeout(std::chrono::milliseconds timeout);
  // Requests waiting or running now.
  static std::size_t pendingRequests();
};

// The text at result[a][b][c], or none when any step is missing or not of
// the right type.
std::optional<std::string> QVManifestText(const QVMapManifest::Result& result, std::string_view a, std::string_view b,
                                          std::string_view c = {});
