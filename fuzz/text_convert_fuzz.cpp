// Every text converter on arbitrary bytes with output capacities from 0 up.
// Input: one byte of capacity, then the text. Buffers are exactly sized, so a
// read past the input or a write past the capacity is caught; round trips of
// what was written must give the input back.

#include "raz/baselib/gb_code.hpp"
#include "raz/baselib/text_encoders.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using GB = RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const int capacity = data[0] % 130;
  const int n = static_cast<int>(size - 1);
  std::vector<unsigned char> bytes(data + 1, data + size);
  std::vector<char> text(bytes.begin(), bytes.end());  // counted
  std::vector<char> zt(text);                          // zero-terminated
  zt.push_back(0);
  std::vector<unsigned short> units(static_cast<size_t>(n / 2));
  if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * 2);
  std::vector<unsigned short> units_zt(units);
  units_zt.push_back(0);

  {
    std::vector<unsigned short> out(static_cast<size_t>(capacity));
    int count = capacity;
    GB::GB18030ToUnicode(out.data(), count, bytes.data(), n);
    Check(count >= 0 && count <= capacity);
    count = capacity;
    GB::UTF8ToUnicode(out.data(), count, text.data(), n);
    Check(count >= 0 && count <= capacity);
    count = capacity;
    GB::UTF8ToUnicode(out.data(), count, zt.data());
    Check(count >= 0 && count <= capacity);
  }
  {
    // UTF-16 to GB 18030 and back gives the units that were written.
    std::vector<unsigned char> gb(static_cast<size_t>(capacity));
    int count = capacity;
    GB::UnicodeToGB18030(gb.data(), count, units_zt.data());
    Check(count >= 0 && count <= capacity);
    int body = count;
    if (body > 0 && gb[static_cast<size_t>(body - 1)] == 0) --body;
    std::vector<unsigned short> back(static_cast<size_t>(body) + 1);
    int back_count = body + 1;
    GB::GB18030ToUnicode(back.data(), back_count, gb.data(), body);
    Check(back_count <= static_cast<int>(units.size()));
    Check(back_count == 0 || std::memcmp(back.data(), units.data(), static_cast<size_t>(back_count) * 2) == 0);
  }
  {
    // UTF-16 to UTF-8 and back gives the units that were written.
    std::vector<char> u8(static_cast<size_t>(capacity));
    int count = capacity;
    GB::UnicodeToUTF8(u8.data(), count, units.data(), static_cast<int>(units.size()));
    Check(count >= 0 && count <= capacity);
    std::vector<unsigned short> back(static_cast<size_t>(count) + 1);
    int back_count = count + 1;
    GB::UTF8ToUnicode(back.data(), back_count, u8.data(), count);
    Check(back_count <= static_cast<int>(units.size()));
    Check(back_count == 0 || std::memcmp(back.data(), units.data(), static_cast<size_t>(back_count) * 2) == 0);
  }
  {
    std::vector<char> url(static_cast<size_t>(capacity));
    const int w = RAZ_BaseLib::URLEncode(url.data(), capacity, zt.data());
    Check(w < capacity);
    std::vector<char> b64(static_cast<size_t>((n + 2) / 3 * 4 + 1));
    Check(RAZ_BaseLib::base64(bytes.data(), b64.data(), n) == (n + 2) / 3 * 4);
  }
  return 0;
}
