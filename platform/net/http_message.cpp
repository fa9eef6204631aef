/*
 * Validates requests and service addresses, assembles and masks URLs, and reads header text for
 * the HTTP client, with libcurl's URL parser doing the parsing. Request and address checks share
 * one URL check, and joining runs it again before rebuilding, so all three accept the same
 * addresses. Nothing is kept between calls: parser handles and the strings they yield are owned by
 * locals and freed on each return path. Failures come back as a refusal, an empty string, false, a
 * negative number or nullptr.
 */
#include "platform/net/http_message.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>

namespace platform::net {
namespace {

// RFC 9110 token characters.
bool is_tchar(unsigned char c) {
  // Plain ranges rather than isalnum, so the C locale cannot add letters. Bytes from 0x80 up end
  // in the default case and are refused.
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

// The empty check is needed because all_of is true for an empty range, which would let a nameless
// field through.
bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

bool breaks_line(std::string_view s) {
  // The length 3 is spelled out because a view built from the bare literal would end at the NUL
  // and never search for it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Folds ASCII letters only; other bytes must match exactly, whatever the locale.
bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct url_deleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings from curl_url_get belong to the caller and must go back through curl_free, not delete or
// free.
struct text_deleter {
  void operator()(char* p) const { curl_free(p); }
};

refusal check_url(const std::string& url) {
  // A NUL inside the text would cut the URL short where the transfer layer
  // reads it as a C string; CR and LF are refused by the parser itself.
  if (url.empty() || url.find('\0') != std::string::npos) return refusal::bad_url;
  std::unique_ptr<CURLU, url_deleter> parsed(curl_url());
  if (!parsed) return refusal::bad_url;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so a foreign scheme is
  // reported as such rather than as a malformed URL.
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return refusal::bad_url;
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK || !raw) return refusal::bad_url;
  std::unique_ptr<char, text_deleter> scheme(raw);
  if (!equal_no_case(scheme.get(), "http") && !equal_no_case(scheme.get(), "https")) return refusal::bad_scheme;
  raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK || !raw) return refusal::bad_url;
  std::unique_ptr<char, text_deleter> host(raw);
  if (host.get()[0] == '\0') return refusal::bad_url;
  return refusal::none;
}

// An absent part and a failed read both give an empty string, so callers cannot tell them apart.
std::string part_text(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || !raw) return {};
  std::unique_ptr<char, text_deleter> text(raw);
  return text.get();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

refusal check_address(const std::string& address) { return check_url(address); }

std::string join_url(const std::string& address, std::string_view path, std::string_view query) {
  if (check_url(address) != refusal::none) return {};
  std::unique_ptr<CURLU, url_deleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  std::string full = part_text(u.get(), CURLUPART_PATH);
  if (!path.empty()) {
    if (full.empty() || full.back() != '/') full += '/';
    full.append(path);
  }
  std::string q = part_text(u.get(), CURLUPART_QUERY);
  if (!q.empty() && !query.empty()) q += '&';
  q.append(query);
  // The parts are put together as text and the whole is parsed once more:
  // setting the path or query alone would rewrite their escapes ("%3D" to
  // "%3d"), and the caller's bytes are sent as they stand.
  if (curl_url_set(u.get(), CURLUPART_PATH, nullptr, 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
    return {};
  std::string text = part_text(u.get(), CURLUPART_URL);
  // With path, query and fragment cleared, the URL is expected to end in the bare '/' of an empty
  // path. That slash is cut because `full` normally brings its own.
  if (text.empty() || text.back() != '/') return {};
  text.pop_back();
  if (full.empty() || full.front() != '/') text += '/';
  text += full;
  if (!q.empty()) text += '?' + q;
  // If the assembled text does not parse, the result is empty, just as for a bad address, so
  // callers have one failure to test.
  std::unique_ptr<CURLU, url_deleter> joined(curl_url());
  if (!joined || curl_url_set(joined.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  return part_text(joined.get(), CURLUPART_URL);
}

std::string address_for_log(const std::string& address) {
  std::string out;
  std::unique_ptr<CURLU, url_deleter> u(curl_url());
  // The first step that fails leaves `out` empty, which selects the cut by hand below; a URL with
  // only some parts removed is never returned. Text with a NUL also goes there, since the parser
  // would see only what precedes it.
  if (u && address.find('\0') == std::string::npos &&
      curl_url_set(u.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_USER, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_OPTIONS, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_QUERY, nullptr, 0) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) == CURLUE_OK) {
    out = part_text(u.get(), CURLUPART_URL);
  }
  if (out.empty()) {
    // No URL the parser takes: the part before the host ends at the last
    // '@' of the authority, which ends at the first '/', '?' or '#'.
    out = address.substr(0, address.find_first_of("?#"));
    const std::size_t scheme = out.find("://");
    const std::size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(out.find('/', authority), out.size());
    const std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= authority && at < end) out.erase(authority, at + 1 - authority);
  }
  // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and turning
  // into '?'.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

bool split_header_line(std::string_view line, header& out) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = trim(line.substr(0, colon));
  if (!is_token(name)) return false;
  // Written only after both checks pass, so `out` is unchanged when the result is false.
  out.name.assign(name);
  out.value.assign(trim(line.substr(colon + 1)));
  return true;
}

// Reports the first problem found, with the URL parse last: a request with a zero time-out and a
// bad URL gives bad_timeout.
refusal check_request(const request& req) {
  if (req.timeout.count() <= 0) return refusal::bad_timeout;
  for (const header& h : req.headers) {
    if (!is_token(h.name)) return refusal::bad_header_name;
    if (breaks_line(h.value)) return refusal::bad_header_value;
  }
  return check_url(req.url);
}

// `found` starts at -1 for "none yet", which no parsed number can equal. "5, 5" gives 5, "5, 6"
// gives -2, and "5,,5" or an empty value gives -1.
std::int64_t content_length_value(std::string_view value) {
  std::int64_t found = -1;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view part = value.substr(0, comma);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (part.empty()) return -1;
    // The bound below is 922337203685477579; times ten plus 9 it still fits, and anything larger
    // becomes INT64_MAX and stays there. Two different lengths that both saturate therefore count
    // as equal.
    std::int64_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return -1;
      // Saturates: a length beyond any cap stays beyond it.
      v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (c - '0');
    }
    if (found >= 0 && v != found) return -2;
    found = v;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return found;
}

// The pointer refers into `headers` and is valid only while that list lives unchanged. With a
// temporary list, only test it against nullptr.
const std::string* find_header(const header_list& headers, std::string_view name) {
  for (const header& h : headers)
    if (equal_no_case(h.name, name)) return &h.value;
  return nullptr;
}

// These switches have no default, so compilers that warn about unhandled enumerators point here
// when one is added. "?" answers a value outside the enum.
const char* to_string(method m) {
  switch (m) {
    case method::get: return "GET";
    case method::post: return "POST";
  }
  return "?";
}

const char* to_string(failure f) {
  switch (f) {
    case failure::none: return "none";
    case failure::cancelled: return "cancelled";
    case failure::timed_out: return "timed_out";
    case failure::failed: return "failed";
  }
  return "?";
}

const char* to_string(fault f) {
  switch (f) {
    case fault::none: return "none";
    case fault::refused: return "refused";
    case fault::cannot_connect: return "cannot_connect";
    case fault::reset: return "reset";
    case fault::too_large: return "too_large";
    case fault::protocol: return "protocol";
    case fault::other: return "other";
  }
  return "?";
}

// http_session puts this name into the error_text of a refused request, so changing a string here
// changes that text too.
const char* to_string(refusal r) {
  switch (r) {
    case refusal::none: return "none";
    case refusal::bad_url: return "bad_url";
    case refusal::bad_scheme: return "bad_scheme";
    case refusal::bad_header_name: return "bad_header_name";
    case refusal::bad_header_value: return "bad_header_value";
    case refusal::bad_timeout: return "bad_timeout";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, method m) { return os << to_string(m); }
std::ostream& operator<<(std::ostream& os, failure f) { return os << to_string(f); }
std::ostream& operator<<(std::ostream& os, refusal r) { return os << to_string(r); }
std::ostream& operator<<(std::ostream& os, fault f) { return os << to_string(f); }

}  // namespace platform::net
