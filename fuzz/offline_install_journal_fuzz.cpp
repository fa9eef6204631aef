// The install journal read back from disk when the offline manager sets up:
// whatever its bytes, taking back a stopped install only moves files
// between the offline folder and its staging, never through a link, never
// touches anything outside the folder, and leaves no staging behind unless
// the install is marked complete or holds what could not be put back.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_store_folder.hpp"
#include "mapkit/services/offline/qv_offline_unzip.hpp"

namespace fs = std::filesystem;

namespace {

bool writeFile(const fs::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string readFile(const fs::path& p) {
  std::string out;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path root = fuzz_store::Folder();
  const fs::path vmap = root / "vmap";
  const fs::path staging = vmap / kQVUnzipStagingName;
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(staging / "new/sub", ec);
  fs::create_directories(staging / "old", ec);
  fs::create_directories(root / "outside", ec);
  // A stopped install's files, a link out of the folder and one out of the
  // staging, and a file outside that nothing may move.
  if (!writeFile(vmap / "a.dat", "new a") || !writeFile(staging / "old/a.dat", "old a") ||
      !writeFile(staging / "new/b.dat", "b") || !writeFile(staging / "new/sub/c.dat", "c") ||
      !writeFile(root / "outside/x.dat", "outside")) {
    return 0;
  }
  fs::create_directory_symlink(root / "outside", vmap / "out", ec);
  fs::create_directory_symlink(root / "outside", staging / "new/out", ec);
  if (data[0] & 1) writeFile(staging / "complete", "complete\n");
  if (data[0] & 2) {
    // The staging's folder of replaced files is itself a link out.
    fs::remove_all(staging / "old", ec);
    fs::create_directory_symlink(root / "outside", staging / "old", ec);
  }
  if (!writeFile(staging / "journal", std::string(reinterpret_cast<const char*>(data) + 1, size - 1))) return 0;

  const QVUnzipRecovery r = QVUnzipRecover(vmap);
  // A staging stays only while it holds what could not be put back yet.
  if (!r.completed && !r.stuck && fs::exists(fs::symlink_status(staging, ec))) std::abort();
  if (r.completed) QVUnzipFinish(vmap);
  if (!r.stuck && fs::exists(fs::symlink_status(staging, ec))) std::abort();
  // Outside the folder all is as it was.
  if (readFile(root / "outside/x.dat") != "outside") std::abort();
  for (fs::recursive_directory_iterator it(root / "outside", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != "x.dat") std::abort();
  }
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != "vmap" && name != "outside") std::abort();
  }
  if (!fs::is_symlink(fs::symlink_status(vmap / "out", ec))) std::abort();
  return 0;
}
