#pragma once
// Errors of the map kit: a domain, a code and a description, as the host
// sees them.
//
// Ownership: a plain value, copied.

#include <string>

namespace mapkit {

struct Error {
  std::string domain;
  long code = 0;
  std::string description;
};

// Errors of URL loading: made by the download operation itself (code -1)
// or the outcome of the connection (time-out, no connection, the connection
// lost, a reply too large, a reply that is not valid HTTP or holds no usable
// record).
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr long kURLErrorBadURL = -1000;
inline constexpr long kURLErrorTimedOut = -1001;
inline constexpr long kURLErrorCannotConnect = -1004;
inline constexpr long kURLErrorNetworkConnectionLost = -1005;
inline constexpr long kURLErrorBadServerResponse = -1011;
inline constexpr long kURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr const char* kQVMapKitErrorDomain = "QVMapKitErrorDomain";
// A cache under the data root belongs to another map engine (another map
// view, or another program on the same data root); this one may not change
// it.
inline constexpr long kQVMapKitErrorCacheNotOwned = 2;

}  // namespace mapkit
