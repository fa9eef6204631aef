#include "mapengine/base/base_inflate.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kZlibWindow = 15;
constexpr int kGzipWindow = 15 + 16;
constexpr int kAutoWindow = 15 + 32;

std::atomic<size_t> g_limit{size_t{64} << 20};
std::mutex g_folder_mutex;
std::string g_folder = ".";

// Owns an inflater and ends it on every path.
class Inflater {
 public:
  explicit Inflater(int window_bits) { m_ok = inflateInit2(&m_stream, window_bits) == Z_OK; }
  ~Inflater() {
    if (m_ok) inflateEnd(&m_stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return m_ok; }
  z_stream& stream() { return m_stream; }

 private:
  z_stream m_stream{};
  bool m_ok = false;
};

// zlib counts in 32-bit units; larger pieces are fed in slices.
uInt Slice(size_t n) { return static_cast<uInt>(n > UINT_MAX ? UINT_MAX : n); }

// Inflates into a caller's buffer. Returns Z_STREAM_END, Z_BUF_ERROR (input
// used up or output full before the end), a negative zlib error, or
// Z_VERSION_ERROR - 1 when the inflater could not start.
constexpr int kCannotStart = Z_VERSION_ERROR - 1;
int InflateInto(const void* input, size_t length, void* output, size_t* capacity) {
  Inflater inflater(kZlibWindow);
  if (!inflater.ok()) return kCannotStart;
  z_stream& s = inflater.stream();
  const auto* in = static_cast<const Bytef*>(input);
  auto* out = static_cast<Bytef*>(output);
  size_t in_left = length, out_left = *capacity;
  int rc = Z_OK;
  for (;;) {
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = Slice(in_left);
    s.next_out = out;
    s.avail_out = Slice(out_left);
    const uInt in_before = s.avail_in, out_before = s.avail_out;
    rc = inflate(&s, Z_NO_FLUSH);
    in += in_before - s.avail_in;
    in_left -= in_before - s.avail_in;
    out += out_before - s.avail_out;
    out_left -= out_before - s.avail_out;
    if (rc == Z_NEED_DICT) rc = Z_DATA_ERROR;
    if (rc != Z_OK) break;
    if (in_left == 0 || out_left == 0) {
      rc = Z_BUF_ERROR;
      break;
    }
  }
  *capacity -= out_left;
  return rc;
}

// Inflates into a block of its own that grows geometrically up to the limit.
// On success *out holds `*produced` bytes (zero-filled beyond them) and the
// caller frees it; on failure nothing is kept.
bool InflateGrowing(const void* input, size_t length, int window_bits, int flush, size_t first_size,
                    unsigned char** out, size_t* produced) {
  *out = nullptr;
  *produced = 0;
  const size_t limit = g_limit.load(std::memory_order_relaxed);
  Inflater inflater(window_bits);
  if (!inflater.ok()) return false;
  z_stream& s = inflater.stream();
  size_t size = first_size == 0 ? 1 : (first_size > limit ? limit : first_size);
  if (size == 0) return false;
  auto* block = static_cast<unsigned char*>(std::calloc(size, 1));
  if (block == nullptr) return false;
  const auto* in = static_cast<const Bytef*>(input);
  size_t in_left = length, done = 0;
  bool ended = false;
  for (;;) {
    if (done == size) {
      if (size >= limit) break;
      const size_t grown = size > limit - size ? limit : size * 2;
      auto* bigger = static_cast<unsigned char*>(std::realloc(block, grown));
      if (bigger == nullptr) break;
      std::memset(bigger + size, 0, grown - size);
      block = bigger;
      size = grown;
    }
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = Slice(in_left);
    s.next_out = block + done;
    s.avail_out = Slice(size - done);
    const uInt in_before = s.avail_in, out_before = s.avail_out;
    const int rc = inflate(&s, flush);
    in += in_before - s.avail_in;
    in_left -= in_before - s.avail_in;
    done += out_before - s.avail_out;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (rc != Z_OK) break;
  }
  if (!ended) {
    std::free(block);
    return false;
  }
  *out = block;
  *produced = done;
  return true;
}

}  // namespace

extern "C" {

int Vexabase_Gzdecompress(const void* input, size_t length, unsigned char** output, size_t* outputLength) {
  if (output != nullptr) *output = nullptr;
  if (outputLength != nullptr) *outputLength = 0;
  if (input == nullptr || length == 0 || output == nullptr || outputLength == nullptr) return -1;
  return InflateGrowing(input, length, kAutoWindow, Z_SYNC_FLUSH, length + length / 2, output, outputLength) ? 0 : -1;
}

int Vexabase_Zdecompress(const void* input, size_t length, void* output, size_t* capacity) {
  if (capacity == nullptr) return -1;
  if (input == nullptr || output == nullptr) {
    *capacity = 0;
    return -1;
  }
  return InflateInto(input, length, output, capacity) == Z_STREAM_END ? 0 : -1;
}

void Vexabase_SetInflateLimit(size_t bytes) { g_limit.store(bytes == 0 ? 1 : bytes, std::memory_order_relaxed); }
size_t Vexabase_GetInflateLimit(void) { return g_limit.load(std::memory_order_relaxed); }

void Vexabase_SetResourceFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_folder = folder == nullptr || *folder == '\0' ? "." : folder;
}

}  // extern "C"

int zzdecompress(const void* input, size_t length, void* output, size_t* capacity) {
  if (capacity == nullptr) return -1;
  if (input == nullptr || output == nullptr) {
    *capacity = 0;
    return -1;
  }
  const int rc = InflateInto(input, length, output, capacity);
  if (rc == kCannotStart) return -1;
  return rc == Z_STREAM_END ? 0 : rc;
}

namespace {
bool InflateString(const telvoran::string& input, telvoran::string& output, int window_bits, int flush) {
  if (!input.hasBlock() || input.length() == 0) {
    output.clear();
    return true;
  }
  unsigned char* block = nullptr;
  size_t produced = 0;
  if (!InflateGrowing(input.c_str(), input.length(), window_bits, flush, input.length(), &block, &produced)) return false;
  output.clear();
  output.append(block, produced);
  std::free(block);
  return output.length() == produced;
}
}  // namespace

bool zzdecompress(const telvoran::string& input, telvoran::string& output) {
  return InflateString(input, output, kZlibWindow, Z_NO_FLUSH);
}

bool gzdecompress(const telvoran::string& input, telvoran::string& output) {
  return InflateString(input, output, kGzipWindow, Z_SYNC_FLUSH);
}

unsigned char* decompressedGZipData(const void* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return nullptr;
  unsigned char* block = nullptr;
  size_t produced = 0;
  if (!InflateGrowing(bytes, length, kAutoWindow, Z_NO_FLUSH, length * 2, &block, &produced)) return nullptr;
  return block;  // zero-filled beyond the inflated bytes, at least one byte
}

namespace {

// A resource file name: parts of [0-9A-Za-z_-]+ joined by single dots
// ("tex.gz"), so it names a file right in the resource folder and can carry
// no separator, no "." or ".." and no hidden name.
bool IsResourceFileName(const char* name) {
  size_t part = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '.') {
      if (part == 0) return false;
      part = 0;
      continue;
    }
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-')) {
      return false;
    }
    ++part;
  }
  return part > 0;
}

}  // namespace

unsigned char* decompressedGZipDataWithFile(const char* fileName) {
  if (fileName == nullptr || !IsResourceFileName(fileName)) return nullptr;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_folder_mutex);
    path = g_folder + "/" + fileName;
  }
  // A symbolic link in the resource folder is not followed, and only a
  // regular file is read (without waiting on a pipe that has no writer).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    ::close(fd);
    return nullptr;
  }
  std::string bytes;
  char chunk[16384];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.append(chunk, n);
    if (bytes.size() > Vexabase_GetInflateLimit()) break;
  }
  std::fclose(f);
  return decompressedGZipData(bytes.data(), bytes.size());
}
