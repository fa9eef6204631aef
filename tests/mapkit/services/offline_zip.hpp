#pragma once
// Zips for the offline suites, written with minizip: each entry a name, its
// bytes and, when set, a Unix mode (a link, a device) in its attributes.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/common/temp_dir.hpp"

namespace mapkit_test {

struct zip_entry {
  std::string name;
  std::string bytes;
  std::uint32_t unix_mode = 0;  // 0: none recorded
};

inline std::string make_zip(const std::vector<zip_entry>& entries) {
  test_support::temp_dir dir;
  const std::string path = (dir.path() / "z.zip").string();
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (z == nullptr) return {};
  for (const zip_entry& e : entries) {
    zip_fileinfo info{};
    info.external_fa = static_cast<uLong>(e.unix_mode) << 16;
    // Made by Unix (3) so the mode is read.
    zipOpenNewFileInZip4_64(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0, -MAX_WBITS,
                            DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0);
    zipWriteInFileInZip(z, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  return test_support::read_file(path);
}

}  // namespace mapkit_test
