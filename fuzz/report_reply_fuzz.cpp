// Replies of the route-status service to the ETA and off-route reports:
// the reports keep nothing of them but a log line. Any bytes must come out
// as one line of printable ASCII without a backslash that is not an escape,
// bounded whatever the reply's length, and decoding the escapes gives back
// the reply's first bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "raz/core/facade/engine_log.hpp"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

int Hex(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = raz::EngineLog::ReplyText(data, size);
  const size_t shown = size < raz::EngineLog::kReplyLogBytes ? size : raz::EngineLog::kReplyLogBytes;
  Check(line.size() <= 4 * raz::EngineLog::kReplyLogBytes + 40);
  std::string back;
  size_t i = 0;
  while (i < line.size() && back.size() < shown) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    Check(c >= 0x20 && c < 0x7F);
    if (c == '\\') {
      Check(i + 3 < line.size() && line[i + 1] == 'x' && Hex(line[i + 2]) >= 0 && Hex(line[i + 3]) >= 0);
      back += static_cast<char>(Hex(line[i + 2]) * 16 + Hex(line[i + 3]));
      i += 4;
    } else {
      back += static_cast<char>(c);
      ++i;
    }
  }
  Check(back == std::string(reinterpret_cast<const char*>(data), shown));
  const std::string rest = line.substr(i);
  Check(shown == size ? rest.empty() : rest == " ... (" + std::to_string(size) + " bytes)");
  for (char c : rest) Check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F);
  return 0;
}
