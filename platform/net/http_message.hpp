#pragma once
// Requests and replies of the HTTP client: plain values, copied freely, with
// printers so logs and test failures show names rather than numbers.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

enum class method { get, post };

struct header {
  std::string name;
  std::string value;
};
using header_list = std::vector<header>;

struct request {
  method verb = method::get;
  // Absolute URL; only the schemes http and https are accepted.
  std::string url;
  // Sent in this order after the client's own fields. A name must be an HTTP
  // token; a value must not hold CR, LF or NUL (so no field can smuggle a
  // second line onto the wire).
  header_list headers;
  // Sent only with `method::post`.
  std::string body;
  // Bound of the whole exchange, connecting included. Must be positive.
  std::chrono::milliseconds timeout{20000};
};

// How an exchange ended. `none` means a complete reply was read, whatever its
// status: 404 or 500 are replies, and the caller decides what they mean.
// Redirects are not followed; a 3xx is a reply like any other.
enum class failure { none, cancelled, timed_out, failed };

// Why an exchange `failed`: refused before sending (see check_request), no
// connection (or no secure one) to the server, the connection lost or cut
// before the reply was whole, a reply above the accepted sizes, or a reply
// that is not valid HTTP (an HTTP/0.9 answer, say). `none` for replies,
// time-outs and cancellations.
enum class fault { none, refused, cannot_connect, reset, too_large, protocol, other };

struct response {
  // Status of the final reply; 0 when no status line was read.
  int status = 0;
  failure error = failure::none;
  // Reply header fields in arrival order, each line split at its first ':'
  // with surrounding blanks removed. Empty unless `error` is none.
  header_list headers;
  // The reply body. Empty unless `error` is none, so a broken exchange never
  // hands on part of a body.
  std::string body;
  // What went wrong, for logs; empty when `error` is none.
  std::string error_text;
  // The transfer layer's error number when the exchange failed or timed out
  // (a host may put it in its own error text); kRefused when check_request
  // refused the request and nothing was sent; 0 otherwise.
  int error_code = 0;
  static constexpr int kRefused = -1;
  fault cause = fault::none;
};

// Why a request is refused before anything is sent.
enum class refusal { none, bad_url, bad_scheme, bad_header_name, bad_header_value, bad_timeout };

// Checks a request against the rules above; `none` when it may be sent.
refusal check_request(const request& req);

// Whether `address` can serve as the address of an HTTP service: an absolute
// http or https URL with a host. `none` when it can.
refusal check_address(const std::string& address);

// The URL of a resource under a service address, parsed and rebuilt by the
// URL parser: `path` (relative, without a leading '/') goes under the
// address's own path, which gains the '/' it may lack, and `query` (already
// encoded) follows the address's own query after a '&', or stands alone.
// So "http://host:8080" and "http://host:8080/" give the same URL. Empty when
// the address is not one that check_address takes.
std::string join_url(const std::string& address, std::string_view path, std::string_view query);

// `address` as it may stand in a log line: without the user name and
// password it may carry before its host, without its query and fragment
// (which may hold a key), and with control characters shown as '?', so a
// log line is one line. Text that is no URL is cut the same way by hand.
std::string address_for_log(const std::string& address);

// Splits one reply header line ("Name: value", with or without its CR LF)
// at its first ':' and trims blanks (and CR, LF) around both parts. False for
// a line without a colon or whose name is not a token: it carries no field.
bool split_header_line(std::string_view line, header& out);

// The length a Content-Length field's value states: one decimal number, or
// a list of equal numbers ("5, 5"), saturating at INT64_MAX; -2 when the
// list holds two different numbers, -1 when it is not a length at all.
std::int64_t content_length_value(std::string_view value);

// The value of the first field named `name` (compared without case), or
// nullptr.
const std::string* find_header(const header_list& headers, std::string_view name);

const char* to_string(method m);
const char* to_string(failure f);
const char* to_string(refusal r);
const char* to_string(fault f);
std::ostream& operator<<(std::ostream& os, method m);
std::ostream& operator<<(std::ostream& os, failure f);
std::ostream& operator<<(std::ostream& os, refusal r);
std::ostream& operator<<(std::ostream& os, fault f);

}  // namespace platform::net
