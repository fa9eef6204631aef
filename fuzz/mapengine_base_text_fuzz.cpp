// Text converters and the byte stream of the map engine base library with
// outside bytes and any capacity: every output buffer and every input copy is
// a heap block of exactly the stated size, so a read past the input or a write
// past the capacity is caught by AddressSanitizer.
//
// Input: byte 0 and 1 choose the capacity, the rest is the text; the text is
// also read as a list of signed read lengths for the byte stream.

#include "mapengine/base/base_convert.hpp"
#include "mapengine/base/base_log.hpp"
#include "mapengine/base/base_text.hpp"
#include "mapengine/base/containers/telvoran_istream.hpp"
#include "mapengine/base/containers/telvoran_string.hpp"
#include "mapengine/base/tv_std_string_utils.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = (size_t{data[0]} << 8 | data[1]) % 600;
  const uint8_t* text = data + 2;
  const size_t length = size - 2;

  // Exactly sized copies: one without a terminator, one with.
  std::unique_ptr<char[]> raw(new char[length == 0 ? 1 : length]);
  if (length != 0) std::memcpy(raw.get(), text, length);
  std::unique_ptr<char[]> terminated(new char[length + 1]);
  if (length != 0) std::memcpy(terminated.get(), text, length);
  terminated[length] = '\0';

  {
    std::unique_ptr<uint16_t[]> out(new uint16_t[capacity == 0 ? 1 : capacity]);
    int count = -1;
    Vexabase_Utf8ToUtf16Bounded(out.get(), capacity, &count, raw.get(), length);
    if (count < 0 || static_cast<size_t>(count) > capacity) std::abort();
  }
  {
    const size_t n = std::strlen(terminated.get());
    std::unique_ptr<uint16_t[]> out(new uint16_t[n == 0 ? 1 : n]);
    int count = -1;
    Vexabase_Utf8ToUtf16(out.get(), &count, terminated.get());
    if (count < 0 || static_cast<size_t>(count) > n) std::abort();
  }
  if (capacity != 0) {
    std::unique_ptr<uint16_t[]> out(new uint16_t[capacity]);
    int count = static_cast<int>(capacity);  // the room given on entry
    Vexabase_Utf8ToUtf16(out.get(), &count, terminated.get());
    if (count < 0 || static_cast<size_t>(count) > capacity) std::abort();
  }
  {
    std::unique_ptr<char[]> out(new char[capacity == 0 ? 1 : capacity]);
    const int n = Vexabase_ConvertEncodeURL(terminated.get(), out.get(), static_cast<int>(capacity));
    if (capacity != 0 && (n < 0 || static_cast<size_t>(n) >= capacity || out[n] != '\0')) std::abort();
  }
  {
    std::unique_ptr<char[]> out(new char[capacity == 0 ? 1 : capacity]);
    const size_t n = Vexabase_PrintableText(raw.get(), length, out.get(), capacity);
    if (capacity != 0 && (n >= capacity || out[n] != '\0')) std::abort();
  }
  TvStdStringUtils::Char36ToInt64(terminated.get());
  Vexabase_StringCaseInsensitiveCompare(terminated.get(), "grid");
  {
    VexabaseArrayList* list = Vexabase_ArraylistNew(0);
    std::unique_ptr<char[]> split(new char[length + 1]);
    std::memcpy(split.get(), terminated.get(), length + 1);
    TvStdStringUtils::SplitCppString(list, split.get(), ",;- ");
    for (int i = 0; i < list->count; ++i) std::free(list->items[i]);
    Vexabase_ArraylistFree(list);
  }

  // The byte stream and the string: lengths taken from the data itself.
  telvoran::string bytes(raw.get(), length);
  telvoran::istream in(bytes);
  for (size_t i = 0; i + 1 < length && i < 64; i += 2) {
    const int64_t want = static_cast<int8_t>(text[i]) * (text[i + 1] % 8 + 1);
    std::unique_ptr<char[]> buffer(new char[want > 0 ? static_cast<size_t>(want) : 1]);
    const uint64_t before = in.position();
    if (!in.read(buffer.get(), want) && in.position() != before) std::abort();
    if (in.position() > in.size()) std::abort();
  }
  telvoran::string s;
  s.append(raw.get(), length / 2);
  s.append(s.c_str(), s.length());
  s.assign(raw.get() + length / 3, length - length / 3);
  const telvoran::string part = s.substr(capacity, capacity / 2);
  if (part.length() > s.length()) std::abort();
  for (uint64_t i = 0; i < 4; ++i) s.at(capacity + i);
  return 0;
}
