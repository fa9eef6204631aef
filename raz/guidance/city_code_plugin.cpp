#include "raz/guidance/city_code_plugin.hpp"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raz/baselib/checksum.hpp"
#include "raz/baselib/gb_code.hpp"

namespace {

using Text = RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>;

// The table's own limits: a name of more than this many bytes is skipped.
constexpr size_t kMaxNameBytes = 71;
// A table file larger than this is not a city table.
constexpr long kMaxFileBytes = 64L * 1024 * 1024;
// Longer than the longest UTF-8 sequence the parser steps over.
constexpr size_t kParserPadding = 8;

// A whole decimal number (leading and trailing blanks allowed) in [lo, hi].
bool ParseNumber(const char* text, long lo, long hi, long& out) {
  if (text == nullptr) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  if (*end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

size_t Length(const char16_t* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n] != 0) ++n;
  return n;
}

bool EndsWith(const char16_t* s, size_t n, std::u16string_view tail) {
  return n >= tail.size() && std::u16string_view(s + n - tail.size(), tail.size()) == tail;
}

bool HasCityMarkAfterFirst(const char16_t* s, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    if (s[i] == u'市') return true;
  }
  return false;
}

}  // namespace

int CCityCodePlugin::LoadData(const char* path) {
  if (path == nullptr) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  std::vector<unsigned char> bytes;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0 && size <= kMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0) {
      bytes.resize(static_cast<size_t>(size));
      if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
  }
  std::fclose(f);
  if (bytes.empty()) return 0;
  return LoadDataBuffer(bytes.data(), bytes.size());
}

int CCityCodePlugin::LoadDataBuffer(const unsigned char* data, size_t size) {
  // Four bytes of checksum, then the XML text.
  if (data == nullptr || size < 4 || size - 4 > static_cast<size_t>(kMaxFileBytes)) return 0;
  const uint32_t stored = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  if (RAZ_BaseLib::CRC32(data + 4, static_cast<int>(size - 4)) != stored) return 0;

  // The parser reads a terminated text; a zero inside the file ends it there.
  // It steps over a UTF-8 sequence by the length its lead byte announces, so
  // a sequence cut short at the end of the file would carry it past the
  // terminator: a few more zero bytes keep every such step inside the text.
  std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  text.append(kParserPadding, '\0');
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = doc.RootElement();
  if (root == nullptr) return 0;
  const TiXmlElement* countElement = root->FirstChildElement("citycount");
  if (countElement == nullptr) return 0;

  // The declared count is outside data: it must be a number in range, and
  // the storage never holds more slots than there are entries.
  long declared = 0;
  if (!ParseNumber(countElement->GetText(), 0, kMaxCities, declared)) return 0;
  size_t entries = 0;
  for (const TiXmlElement* e = root->FirstChildElement("cityinfo"); e != nullptr; e = e->NextSiblingElement("cityinfo"))
    ++entries;

  m_names.clear();
  m_storage.clear();
  m_loaded = false;
  if (entries == 0) return 0;
  const size_t slots = std::min(static_cast<size_t>(declared), entries);
  m_storage.assign(slots * kSlotUnits, u'\0');

  size_t slot = 0;
  for (const TiXmlElement* e = root->FirstChildElement("cityinfo"); e != nullptr && slot < slots;
       e = e->NextSiblingElement("cityinfo")) {
    const TiXmlElement* nameElement = e->FirstChildElement("cityname");
    const char* name = nameElement != nullptr ? nameElement->GetText() : nullptr;
    if (name == nullptr) continue;
    const size_t bytes = std::strlen(name);
    if (bytes == 0 || bytes > kMaxNameBytes) continue;
    // Into a scratch buffer first: only a name that fits a slot with its end
    // is kept.
    unsigned short units[kMaxNameBytes + 1] = {};
    int count = static_cast<int>(kMaxNameBytes);
    Text::UTF8ToUnicode(units, count, name, static_cast<int>(bytes));
    if (count <= 0 || count >= kSlotUnits) continue;
    char16_t* dst = &m_storage[slot * kSlotUnits];
    for (int i = 0; i < count; ++i) dst[i] = static_cast<char16_t>(units[i]);
    dst[count] = u'\0';
    const TiXmlElement* codeElement = e->FirstChildElement("citycode");
    long code = 0;
    if (codeElement != nullptr && ParseNumber(codeElement->GetText(), 0, 0xFFFFFFFFL, code)) {
      m_names[static_cast<unsigned int>(code)] = slot * kSlotUnits;
    }
    ++slot;
  }
  m_loaded = true;
  return 1;
}

void CCityCodePlugin::UpdateCityCode(unsigned int code) {
  if (m_current == 0) {
    m_previous = m_current = m_start = code;
    return;
  }
  m_previous = m_current;
  m_current = code;
  if (code / 100 == m_start / 100 || code == m_previous) return;
  if (m_names.count(code) != 0) m_pending = true;
}

const char16_t* CCityCodePlugin::GetCityName(unsigned int code) const {
  const auto it = m_names.find(code);
  return it == m_names.end() ? nullptr : &m_storage[it->second];
}

int CCityCodePlugin::GetPlayName(char16_t* out, int& count) const {
  const char16_t* district = GetCityName(m_current);
  if (district == nullptr || out == nullptr) {
    count = 0;
    return 0;
  }
  const size_t dn = Length(district, kSlotUnits);
  const char16_t* city = GetCityName(m_current / 100 * 100);
  size_t cn = city != nullptr ? Length(city, kSlotUnits) : 0;
  if (cn > 3 && EndsWith(city, cn, u"市辖区")) cn -= 3;
  if (cn > 0 && HasCityMarkAfterFirst(city, cn) && HasCityMarkAfterFirst(district, dn)) --cn;
  const size_t capacity = count > 0 ? static_cast<size_t>(count) : 0;
  size_t written = 0;
  if (cn > 0 && cn < capacity) {
    std::memcpy(out, city, cn * sizeof(char16_t));
    written = cn;
  }
  if (dn + written < capacity) {
    std::memcpy(out + written, district, dn * sizeof(char16_t));
    written += dn;
  }
  count = static_cast<int>(written);
  return 1;
}

void CCityCodePlugin::ResetState() {
  m_previous = m_current = m_start = 0;
  m_pending = false;
}
