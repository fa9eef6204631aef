#include "platform/net/http_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace {

using platform::net::check_request;
using platform::net::refusal;
using platform::net::request;

struct check_row {
  const char* what;
  std::string url;
  std::string name;
  std::string value;
  long timeout_ms;
  refusal expected;
};

// Each row is a request a caller could build from outside text; the ones that
// must not reach the wire are refused before any connection is made.
const check_row kRows[] = {
    {"plain http passes", "http://127.0.0.1:8080/a?b=c", "X-Key", "v", 1000, refusal::none},
    {"https passes", "https://example.invalid/route", "X-Key", "", 1000, refusal::none},
    {"scheme case does not matter", "HTTP://127.0.0.1/x", "X-Key", "v", 1000, refusal::none},
    {"value may hold colons and blanks", "http://h/", "X-Time", " 12:30:00 ", 1000, refusal::none},
    {"ftp would read a file server", "ftp://127.0.0.1/etc/passwd", "X-Key", "v", 1000, refusal::bad_scheme},
    {"file would read local files", "file:///etc/passwd", "X-Key", "v", 1000, refusal::bad_scheme},
    {"an unknown scheme", "gopher://127.0.0.1/", "X-Key", "v", 1000, refusal::bad_scheme},
    {"no scheme at all", "127.0.0.1:80/x", "X-Key", "v", 1000, refusal::bad_url},
    {"empty url", "", "X-Key", "v", 1000, refusal::bad_url},
    {"NUL cuts the url short", std::string("http://a/\0@b/", 13), "X-Key", "v", 1000, refusal::bad_url},
    {"line break in the url", "http://a/x\r\nHost: b", "X-Key", "v", 1000, refusal::bad_url},
    {"CR in a value starts a new field", "http://h/", "X-Key", "a\rInjected: 1", 1000, refusal::bad_header_value},
    {"LF in a value starts a new field", "http://h/", "X-Key", "a\nInjected: 1", 1000, refusal::bad_header_value},
    {"NUL in a value", "http://h/", "X-Key", std::string("a\0b", 3), 1000, refusal::bad_header_value},
    {"CR LF in a name", "http://h/", "X-Key\r\nInjected", "1", 1000, refusal::bad_header_name},
    {"colon in a name moves the split", "http://h/", "X-Key: a", "1", 1000, refusal::bad_header_name},
    {"empty name", "http://h/", "", "1", 1000, refusal::bad_header_name},
    {"NUL in a name", "http://h/", std::string("X\0Y", 3), "1", 1000, refusal::bad_header_name},
    {"zero time-out would never end", "http://h/", "X-Key", "v", 0, refusal::bad_timeout},
    {"negative time-out", "http://h/", "X-Key", "v", -5, refusal::bad_timeout},
};

TEST(HttpRequestCheck, RefusesWhatCouldLeaveTheTwoSchemesOrSplitAField) {
  for (const check_row& row : kRows) {
    request req;
    req.url = row.url;
    req.headers = {{"Accept", "*/*"}, {row.name, row.value}};
    req.timeout = std::chrono::milliseconds(row.timeout_ms);
    EXPECT_EQ(check_request(req), row.expected) << row.what;
  }
}

TEST(HttpHeaders, FindIgnoresCaseAndTakesTheFirst) {
  const platform::net::header_list h = {{"Content-Type", "a"}, {"content-type", "b"}, {"X", ""}};
  ASSERT_NE(platform::net::find_header(h, "CONTENT-TYPE"), nullptr);
  EXPECT_EQ(*platform::net::find_header(h, "CONTENT-TYPE"), "a");
  ASSERT_NE(platform::net::find_header(h, "x"), nullptr);
  EXPECT_EQ(*platform::net::find_header(h, "x"), "");
  EXPECT_EQ(platform::net::find_header(h, "Content"), nullptr);
}

TEST(HttpHeaders, ReplyLineSplitsAtTheFirstColonAndDropsBlanks) {
  struct row {
    const char* line;
    bool field;
    const char* name;
    const char* value;
  } rows[] = {
      {"Content-Type: text/plain\r\n", true, "Content-Type", "text/plain"},
      {"X-Time: 12:30:00\r\n", true, "X-Time", "12:30:00"},  // later colons belong to the value
      {"  X-Pad \t:\t  v  \r\n", true, "X-Pad", "v"},
      {"X-Empty:\r\n", true, "X-Empty", ""},
      {"X-Bare:v", true, "X-Bare", "v"},
      {"no colon here\r\n", false, "", ""},
      {": value without a name\r\n", false, "", ""},
      {"\rX-Cr: v\r\n", true, "X-Cr", "v"},                 // a stray CR is a blank, not part of the name
      {"X Name: v\r\n", false, "", ""},                      // a name is one token
      {"X-\xafName: v\r\n", false, "", ""},
      {"\r\n", false, "", ""},
  };
  for (const row& r : rows) {
    platform::net::header h{"before", "before"};
    EXPECT_EQ(platform::net::split_header_line(r.line, h), r.field) << r.line;
    if (r.field) {
      EXPECT_EQ(h.name, r.name) << r.line;
      EXPECT_EQ(h.value, r.value) << r.line;
    }
  }
}

// A length stated once, or as a list of equal numbers, is that length; two
// different numbers are refused; anything else is not a length.
TEST(HttpMessage, ContentLengthValues) {
  struct row {
    const char* value;
    std::int64_t length;
  } rows[] = {
      {"0", 0},
      {"1048576", 1048576},
      {" 12 ", 12},
      {"5, 5", 5},
      {"5,5,5", 5},
      {"5, 7", -2},
      {"7,5", -2},
      {"", -1},
      {"abc", -1},
      {"-1", -1},
      {"5,,5", -1},
      {"1e3", -1},
      {"99999999999999999999999", INT64_MAX},
  };
  for (const row& r : rows) EXPECT_EQ(platform::net::content_length_value(r.value), r.length) << r.value;
}

}  // namespace

namespace {

// An address as a log shows it keeps its scheme, host, port and path and
// loses the user name, password, query and fragment, whether the URL parser
// takes it or not; no control character survives to split the line.
TEST(HttpAddressForLog, KeepsNoCredentialOrQueryAndStaysOneLine) {
  struct Row {
    const char* address;
    const char* shown;
  } rows[] = {
      {"http://127.0.0.1:38817/", "http://127.0.0.1:38817/"},
      {"http://u:pw@127.0.0.1:38817/tiles/?token=t#f", "http://127.0.0.1:38817/tiles/"},
      {"HTTPS://user@[::1]:8443", "https://[::1]:8443/"},
      {"ftp://u:pw@files.test/x", "ftp://files.test/x"},
      {"u:pw@127.0.0.1:1/", "127.0.0.1:1/"},
      {"http://u:p w@h/?k=1", "http://h/"},
      {"http://h/a\r\nforged line", "http://h/a??forged line"},
      {"just words", "just words"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(platform::net::address_for_log(r.address), r.shown) << r.address;

  // Any secret placed before the host or in the query or fragment, of any
  // characters, is never shown.
  std::mt19937 rng(104);
  // Characters that would end the part before the host are left out: text
  // after them is a path, which is shown.
  const std::string alphabet = "abcXYZ019:@&=%[] \t\r\n.-_~";
  const char* forms[] = {"http://%s@127.0.0.1:8080/", "http://u:%s@[::1]/p/", "https://h.test/?k=%s",
                         "http://h.test/#%s", "ftp://%s@h.test/", "%s@h.test/", "http://h.test:80/p?%s#%s"};
  for (int i = 0; i < 2000; ++i) {
    std::string secret = "S3CR3T";
    const int extra = static_cast<int>(rng() % 12);
    for (int k = 0; k < extra; ++k) secret.insert(rng() % (secret.size() + 1), 1, alphabet[rng() % alphabet.size()]);
    std::string address = forms[rng() % std::size(forms)];
    for (std::size_t at; (at = address.find("%s")) != std::string::npos;) address.replace(at, 2, secret);
    const std::string shown = platform::net::address_for_log(address);
    EXPECT_EQ(shown.find("S3CR3T"), std::string::npos) << address << " -> " << shown;
    for (char c : shown) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << address;
  }
}

}  // namespace
