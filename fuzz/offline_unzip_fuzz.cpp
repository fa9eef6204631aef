// Downloaded city zips expanded into an offline folder: whatever the bytes,
// nothing may land outside the folder, no link may be made, no staging file
// or folder may stay, a protected name is never written, a refused zip
// leaves the folder as it was, and every file put in place has a name the
// path filter accepts. Inputs of odd length are expanded as a city's zip:
// then the city's file ("own.dat", where a folder was left) is a file if the
// zip wrote it, and no other name at the top of the folder reads as a
// city's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = fuzz_store::Folder();
  const fs::path vmap = root / "vmap";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(vmap, ec);
  // What was there before: another city's file, which no entry may touch.
  {
    std::FILE* f = std::fopen((vmap / "other.dat").c_str(), "wb");
    if (f == nullptr) return 0;
    std::fputs("other", f);
    std::fclose(f);
  }
  const bool city = size % 2 == 1;
  if (city) {
    // A folder left in the city file's place.
    fs::create_directories(vmap / "own.dat", ec);
    std::FILE* f = std::fopen((vmap / "own.dat" / "x").c_str(), "wb");
    if (f == nullptr) return 0;
    std::fclose(f);
  }
  QVUnzipLimits limits;
  limits.protectedNames = {"other.dat"};
  limits.cityFolder = city;
  limits.cityFile = "own.dat";
  limits.maxTotalBytes = 1 << 20;
  limits.maxEntries = 64;
  const QVUnzipOutcome out =
      QVUnzipMemoryIntoFolder(std::string_view(reinterpret_cast<const char*>(data), size), vmap, limits);
  if (out.code != 0 && out.code != -3 && out.code != -4) std::abort();
  if (out.code != 0 && !out.written.empty()) std::abort();
  for (const std::string& name : out.written) {
    if (!QVUnzipSafeEntryPath(name)) std::abort();
  }
  std::uintmax_t bytes = 0;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (it->is_symlink(ec)) std::abort();
    const std::string rel = fs::relative(p, root, ec).string();
    if (rel != "vmap" && rel.rfind("vmap/", 0) != 0) std::abort();
    if (p.extension() == ".tmp") std::abort();
    if (p.filename() == kQVUnzipStagingName) std::abort();
    const bool before = rel == "vmap" || rel == "vmap/other.dat" || (city && (rel == "vmap/own.dat" || rel == "vmap/own.dat/x"));
    if (out.code != 0 && !before) std::abort();
    if (city && out.code == 0 && p.parent_path() == vmap) {
      std::string lower = p.filename().string();
      for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      const bool named = lower.size() >= 4 && (lower.compare(lower.size() - 4, 4, ".dat") == 0 ||
                                                lower.compare(lower.size() - 4, 4, ".zip") == 0);
      if (named && rel != "vmap/other.dat" && rel != "vmap/own.dat") std::abort();
      // Written by the zip, it is a file; a zip without it leaves what was there.
      const bool written = std::find(out.written.begin(), out.written.end(), "own.dat") != out.written.end();
      if (rel == "vmap/own.dat" && written && !fs::is_regular_file(it->symlink_status(ec))) std::abort();
    }
    if (it->is_regular_file(ec)) bytes += fs::file_size(p, ec);
  }
  if (bytes > limits.maxTotalBytes + 5) std::abort();
  if (!fs::is_regular_file(fs::symlink_status(vmap / "other.dat", ec)) || fs::file_size(vmap / "other.dat", ec) != 5)
    std::abort();
  return 0;
}
