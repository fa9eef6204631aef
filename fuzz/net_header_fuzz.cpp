// Reply header lines from the network, and the same bytes as a request URL,
// field name and field value: the split must never yield a name holding a
// colon or blanks around either part, no request field able to break a
// line may pass the request check, and a stated length reads back as
// itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/http_message.hpp"

namespace {

bool blank_edge(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::net;
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  for (std::size_t start = 0; start < in.size();) {
    std::size_t end = in.find('\n', start);
    end = end == std::string_view::npos ? in.size() : end + 1;
    header h;
    if (split_header_line(in.substr(start, end - start), h)) {
      if (h.name.empty() || h.name.find(':') != std::string::npos) std::abort();
      if (blank_edge(h.name) || blank_edge(h.value)) std::abort();
    }
    start = end;
  }

  // A stated length is a number its own decimal text states again.
  const std::int64_t length = content_length_value(in);
  if (length < -2) std::abort();
  if (length >= 0 && length != INT64_MAX && content_length_value(std::to_string(length)) != length) std::abort();

  const std::string text(in);
  const bool breaks = text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
  request req;
  req.url = text;
  (void)check_request(req);
  req.url = "http://127.0.0.1/";
  req.headers = {{"X-Field", text}};
  if (breaks && check_request(req) == refusal::none) std::abort();
  req.headers = {{text, "v"}};
  if ((breaks || text.empty() || text.find_first_of(": ") != std::string::npos) && check_request(req) == refusal::none)
    std::abort();
  return 0;
}
