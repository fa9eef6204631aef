// Reply heads of the resumable downloader: any status, any header fields
// (missing, negative or huge lengths, ranges that do not match), any range
// asked for and any free space. A reply is taken only when it is 200 or 206,
// a 206 only with the range asked for, and never beyond the free space.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mapkit/services/offline/qv_downloader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const int status = data[0] | (data[1] << 8);
  std::int64_t rangeStart = 0;
  std::memcpy(&rangeStart, data + 2, 4);  // small values reach the interesting cases
  rangeStart = rangeStart < 0 ? -(rangeStart + 1) : rangeStart;
  std::uint32_t space = 0;
  std::memcpy(&space, data + 6, 4);
  const std::uint64_t freeSpace = (data[10] & 1) ? space : UINT64_MAX;
  platform::net::header_list headers;
  std::string_view rest(reinterpret_cast<const char*>(data) + 11, size - 11);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    platform::net::header h;
    if (platform::net::split_header_line(rest.substr(0, nl), h)) headers.push_back(h);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const QVDownloaderReplyCheck check = QVDownloaderCheckReply(status, headers, rangeStart, freeSpace);
  if (check.error) {
    if (status != 200 && status != 206 && check.error->code != status) std::abort();
    return 0;
  }
  if (status != 200 && status != 206) std::abort();
  if (check.expected < 0) std::abort();
  if (check.expected > 0 && static_cast<std::uint64_t>(check.expected) > freeSpace) std::abort();
  if (check.restart && (status != 200 || rangeStart == 0)) std::abort();
  if (status == 206) {
    const std::string* cr = platform::net::find_header(headers, "Content-Range");
    std::int64_t first = 0, last = 0;
    if (cr == nullptr || !QVParseContentRange(*cr, &first, &last) || first != rangeStart) std::abort();
  }
  return 0;
}
