/*
 * Reads and writes integers byte by byte, so results do not depend on the machine's byte order or
 * on alignment, and builds URL text. The number functions check neither pointers nor lengths, so
 * the caller must supply enough bytes. The URL functions do check for null: one fills the caller's
 * buffer, the other resolves a path as a list of steps and returns a new block.
 */
#include "mapengine/base/base_convert.hpp"

#include "mapengine/base/base_memory.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace {
const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

extern "C" {

int Vexabase_ConvertGetBigEndianShort(const void* bytes, int position) {
  const unsigned char* b = Bytes(bytes) + position;
  // The cast through 16 bits carries the sign: bytes FF FE give 0xFFFE, which is returned as -2.
  return static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
}

int32_t Vexabase_ConvertGetBigEndianInt(const void* bytes, int position) {
  const unsigned char* b = Bytes(bytes) + position;
  // Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
  // not fit a signed int when shifted by 24.
  return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

void Vexabase_ConvertWriteShort(void* bytes, int value) {
  auto* b = static_cast<unsigned char*>(bytes);
  b[0] = static_cast<unsigned char>(value & 0xFF);
  b[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void Vexabase_ConvertWriteInt(void* bytes, int32_t value) {
  auto* b = static_cast<unsigned char*>(bytes);
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

int Vexabase_ConvertByteToInt(unsigned char byte) { return byte; }

int Vexabase_ConvertGetByteValue(unsigned char byte, int firstBit, int lastBit) {
  if (lastBit == 0) lastBit = firstBit;
  if (lastBit > 7) lastBit = 7;
  if (firstBit < 0 || firstBit > lastBit) return 0;
  const int width = lastBit - firstBit + 1;
  // For byte 0xB4 and bits 2 to 5, the shift gives 0x2D, the width is 4, and the mask 0xF leaves
  // 13.
  return (byte >> firstBit) & ((1 << width) - 1);
}

void Vexabase_ConvertSetByteValue(unsigned char* /*byte*/, int /*firstBit*/, int /*lastBit*/, int /*value*/) {}
void Vexabase_ConvertSetByteBit(unsigned char* /*byte*/, int /*bit*/, int /*value*/) {}

uint32_t Vexabase_ConvertColor(const void* bytes) {
  const unsigned char* b = Bytes(bytes);
  // The two layouts order the colours differently: 11 22 33 00 gives 0x112233, while 11 22 33 80
  // gives 0x80332211. In the first case the fourth byte is dropped even when it is not zero.
  if ((b[3] & 0x80) == 0) return (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

// The output needs room for three characters.
void Vexabase_ConvertHexString(char* output, int value) {
  if (output == nullptr) return;
  output[0] = kHex[(value >> 4) & 0xF];
  output[1] = kHex[value & 0xF];
  output[2] = '\0';
}

int Vexabase_ConvertEncodeURL(const char* text, char* output, int capacity) {
  if (output == nullptr || capacity <= 0) return 0;
  output[0] = '\0';
  if (text == nullptr) return 0;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  int written = 0;
  for (size_t i = 0; in[i] != 0;) {
    if (in[i] < 0x80) {
      if (written + 1 >= capacity) break;
      output[written++] = static_cast<char>(in[i++]);
      continue;
    }
    // A lead byte and up to two bytes after it, but never past the terminator.
    size_t n = 1;
    while (n < 3 && in[i + n] != 0) ++n;
    // A group goes in whole or not at all, so no escape is cut in half. Three bytes need 9
    // characters and the terminator, so a capacity of 10 just fits them.
    if (written + 3 * static_cast<int>(n) >= capacity) break;
    for (size_t k = 0; k < n; ++k) {
      output[written++] = '%';
      output[written++] = kHex[in[i + k] >> 4];
      output[written++] = kHex[in[i + k] & 0xF];
    }
    i += n;
  }
  output[written] = '\0';
  return written;
}

char* Vexabase_ConvertFormatURL(const char* basePath, const char* relativePath) {
  if (basePath == nullptr || relativePath == nullptr) return nullptr;
  std::string rel(relativePath);
  std::string joined;
  if (!rel.empty() && (rel[0] == '/' || rel.find("://") != std::string::npos)) {
    joined = rel;
  } else {
    std::string base(basePath);
    // The folder of the base path, kept with any scheme and host before it.
    std::string prefix;
    const size_t scheme = base.find("://");
    if (scheme != std::string::npos) {
      const size_t host_end = base.find('/', scheme + 3);
      prefix = base.substr(0, host_end == std::string::npos ? base.size() : host_end);
      base = host_end == std::string::npos ? std::string() : base.substr(host_end);
    }
    // Must be noted before the file name is cut off: "/b.html" is cut to an empty string and its
    // leading slash would be forgotten.
    const bool absolute = !base.empty() && base[0] == '/';
    const size_t last = base.rfind('/');
    base = last == std::string::npos ? std::string() : base.substr(0, last);
    std::vector<std::string> parts;
    auto push_steps = [&parts](const std::string& path) {
      size_t start = 0;
      while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step == "..") {
          // A ".." with no step left is ignored, so the result cannot climb above the prefix.
          if (!parts.empty()) parts.pop_back();
        } else if (!step.empty() && step != ".") {
          parts.push_back(step);
        }
        start = end + 1;
      }
    };
    push_steps(base);
    push_steps(rel);
    joined = prefix;
    for (size_t k = 0; k < parts.size(); ++k) {
      // The first step gets a slash only after a prefix or for a rooted base, so "a/b" with "c"
      // gives "a/c" and stays relative.
      if (k > 0 || absolute || !prefix.empty()) joined += '/';
      joined += parts[k];
    }
    // Empty steps were skipped above, which also loses a closing slash, so it is put back here.
    if (!rel.empty() && rel.back() == '/') joined += '/';
  }
  char* out = static_cast<char*>(Vexabase_malloc(joined.size() + 1));
  if (out != nullptr) std::memcpy(out, joined.c_str(), joined.size() + 1);
  return out;
}

}  // extern "C"
