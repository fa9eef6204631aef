/*
 * Turns a JSON map or a keyed archive into a tree of downloadable items, and turns that tree back
 * into an archive. JSON reading is lenient: a missing or odd field becomes empty text or 0.
 * Archive reading is strict: a wrong tag or a missing element yields no package. Either way an
 * item is first created under a shared_ptr and then filled by a virtual method, because provinces
 * hand weak links to themselves to their cities. Status changes travel upward, from a city to its
 * province. One process-wide recursive lock guards the fields, and methods that hold it call
 * others that take it again.
 */
#include "mapkit/services/offline/qv_offline_package.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/keyed_archive.hpp"
#include "platform/foundation/fd_io.hpp"

using platform::foundation::keyed_archiver;
using platform::foundation::keyed_unarchiver;
using json = nlohmann::json;

// The mutex is built on the first call, which C++ makes thread-safe. It has to be recursive: a
// city's setItemStatus calls the province's updateItemStatus, which calls itemStatus on that same
// city, and each of them locks. A plain mutex would deadlock there.
std::recursive_mutex& QVOfflineModelLock() {
  static std::recursive_mutex m;
  return m;
}

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The result points into `map`, so it is valid only while that JSON value lives unchanged. Null
// and non-object maps give null, which lets the field readers work on a null item map without a
// check of their own.
const json* member(const json* map, const char* key) {
  if (map == nullptr || !map->is_object()) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &*it;
}

// A text field: text as it is, a whole number as its decimal text (a
// service that sends an adcode as a number), anything else empty.
std::string textOf(const json* map, const char* key) {
  const json* v = member(map, key);
  if (v == nullptr) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  return {};
}

// A number field: a number, or decimal text (optional sign, digits, and
// anything after them ignored, as a text's integer value reads); 0 for
// anything else or out of range.
std::int64_t integerOf(const json* map, const char* key) {
  const json* v = member(map, key);
  if (v == nullptr) return 0;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const std::uint64_t u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Casting a NaN, an infinity or a value outside the 64-bit range to an integer is undefined
    // behaviour. The bound 9.2e18 lies just under 2^63 (about 9.223e18), so every double that
    // passes fits. The cast then drops the fraction: 12.9 gives 12.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
    return static_cast<std::int64_t>(d);
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // from_chars accepts a leading minus but neither blanks nor a plus, so those are stepped over
    // here. For " +42km" i ends at 2 and parsing stops at the k, giving 42. Text without digits
    // and text that overflows both set r.ec, and so give 0.
    if (i < s.size() && s[i] == '+') ++i;
    std::int64_t out = 0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), out);
    return r.ec == std::errc() ? out : 0;
  }
  return 0;
}

std::string textField(const keyed_unarchiver& in, const char* key) { return in.decode_string(key).value_or(""); }

}  // namespace

// ---- archive helpers ----

namespace qv_offline_archive {

// Writes the form decodeArray reads: two elements become a count of 2 and the keys "0" and "1". An
// empty vector still writes an array object with count 0, which matters because a reader treats a
// missing array as damage.
void encodeArray(keyed_archiver& out, std::string_view key, const std::vector<keyed_archiver>& elements) {
  keyed_archiver array;
  array.encode_string(kClassKey, "NSArray");
  array.encode_integer("count", static_cast<std::int64_t>(elements.size()));
  for (std::size_t i = 0; i < elements.size(); ++i) array.encode_object(std::to_string(i), elements[i]);
  out.encode_object(key, array);
}

// An array with count 0 gives an empty vector, while nullopt means there is no usable array.
// Callers rely on the difference: a package without provinces is valid, one whose provinces key is
// gone is refused.
std::optional<std::vector<keyed_unarchiver>> decodeArray(const keyed_unarchiver& in, std::string_view key) {
  std::optional<keyed_unarchiver> array = in.decode_object(key);
  if (!array || className(*array) != "NSArray") return std::nullopt;
  const std::int64_t count = array->decode_integer("count");
  // The count is read from the file, so it is checked before it drives the loop. The vector is not
  // reserved from it either; memory grows only with elements actually found.
  if (count < 0 || count > kMaxArrayCount) return std::nullopt;
  std::vector<keyed_unarchiver> out;
  for (std::int64_t i = 0; i < count; ++i) {
    // Every element must be there: a count larger than the entries present
    // ends the loop at the first missing one.
    std::optional<keyed_unarchiver> element = array->decode_object(std::to_string(i));
    if (!element) return std::nullopt;
    out.push_back(std::move(*element));
  }
  return out;
}

std::string className(const keyed_unarchiver& in) { return in.decode_string(kClassKey).value_or(""); }

// The target is touched only by the final rename, so every earlier failure leaves the old file as
// it was. The temporary name shares the target's directory, which keeps the rename within one
// directory, where it replaces the file in a single step.
bool writeFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  const std::string temp = path + ".tmp";
  // O_TRUNC discards what an interrupted earlier write may have left under the temporary name.
  // Mode 0600 gives a newly created file to its owner alone.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = platform::foundation::write_all(fd, bytes.data(), bytes.size());
  // The bytes must reach storage before the rename. Otherwise a crash could keep the new name but
  // lose the contents behind it.
  if (ok && ::fsync(fd) != 0) ok = false;
  // Runs after a failed write too, so the descriptor is not leaked. A failing close counts as a
  // failed write, since some file systems report write errors only at that point.
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// An existing empty file gives an empty string, not nullopt; it is left to the caller to reject it
// as an archive.
std::optional<std::string> readFile(const std::string& path, std::size_t limit) {
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out;
  char buffer[65536];
  while (in) {
    // The last, short read sets both eofbit and failbit, yet gcount still tells how many bytes
    // arrived. They are appended before the loop looks at the stream state again, so the tail is
    // kept.
    in.read(buffer, sizeof buffer);
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    // Tested before appending, so `out` stays within the limit. A file of exactly `limit` bytes is
    // accepted.
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // Asks bad() and not fail(), because reaching the end normally sets failbit as well.
  if (in.bad()) return std::nullopt;
  return out;
}

}  // namespace qv_offline_archive

using namespace qv_offline_archive;

// ---- items ----

template <class T>
std::shared_ptr<T> QVOfflineMakeItem(const json* map) {
  // The shared_ptr must exist before the fields are filled: a province calls shared_from_this
  // while taking its cities. Filling after construction also lets the virtual call reach T's own
  // override, which a call from the base constructor would not. The cast to the base is needed for
  // access, since this template is a friend of QVOfflineItem only and the overrides are protected.
  auto item = std::make_shared<T>();
  static_cast<QVOfflineItem&>(*item).performInitializationWithDictionary(map);
  return item;
}

QVOfflineItem::ptr QVOfflineItem::itemWithDictionary(const json* map) { return QVOfflineMakeItem<QVOfflineItem>(map); }

// Getters return a copy made under the lock, so the text stays usable after the lock is released.
// Each call locks on its own: a caller that needs several fields to agree with each other must
// hold QVOfflineModelLock around all the calls.
#define QV_FIELD(Type, getter, setter, field)     \
  Type QVOfflineItem::getter() const {            \
    Guard g(QVOfflineModelLock());                \
    return field;                                 \
  }                                               \
  void QVOfflineItem::setter(Type v) {            \
    Guard g(QVOfflineModelLock());                \
    field = std::move(v);                         \
  }
QV_FIELD(std::string, url, setUrl, m_url)
QV_FIELD(std::string, name, setName, m_name)
QV_FIELD(std::string, jianpin, setJianpin, m_jianpin)
QV_FIELD(std::string, pinyin, setPinyin, m_pinyin)
QV_FIELD(std::string, adcode, setAdcode, m_adcode)
QV_FIELD(std::string, version, setVersion, m_version)
QV_FIELD(std::int64_t, size, setSize, m_size)
QV_FIELD(std::int64_t, downloadedSize, setDownloadedSize, m_downloadedSize)
#undef QV_FIELD

std::int64_t QVOfflineItem::itemStatus() const {
  Guard g(QVOfflineModelLock());
  return m_itemStatus;
}

// This version only stores the value. QVOfflineItemCommonCity overrides it to refresh its province
// as well, so code that writes m_itemStatus directly bypasses that refresh.
void QVOfflineItem::setItemStatus(std::int64_t v) {
  Guard g(QVOfflineModelLock());
  m_itemStatus = v;
}

QVComparisonResult QVOfflineItem::compare(const QVOfflineItem& other) const {
  // Each version is copied under its own short lock and the copies are compared outside it.
  // string::compare promises only a sign, which is mapped to the three results; an empty version
  // sorts before any other.
  const int c = version().compare(other.version());
  return c < 0 ? QVComparisonResult::ascending : c > 0 ? QVComparisonResult::descending : QVComparisonResult::same;
}

// Holding the lock across all the setters shows readers either the old item or the complete copy.
// setItemStatus is virtual, so copying onto a province's city can change that province's status
// too. Links between items, such as a city's province or a province's cities, are not copied.
void QVOfflineItem::copyTo(QVOfflineItem& other) const {
  Guard g(QVOfflineModelLock());
  other.setUrl(m_url);
  other.setName(m_name);
  other.setJianpin(m_jianpin);
  other.setPinyin(m_pinyin);
  other.setAdcode(m_adcode);
  other.setVersion(m_version);
  other.setSize(m_size);
  other.setItemStatus(itemStatus());
  other.setDownloadedSize(m_downloadedSize);
}

json QVOfflineItem::descriptionDictionary() const {
  Guard g(QVOfflineModelLock());
  return json{{"url", m_url},         {"name", m_name},         {"jianpin", m_jianpin},
              {"pinyin", m_pinyin},   {"adcode", m_adcode},     {"version", m_version},
              {"size", m_size},       {"itemStatus", itemStatus()}, {"downloadedSize", m_downloadedSize}};
}

std::string QVOfflineItem::description() const {
  return std::string("<") + className() + "> " + descriptionDictionary().dump();
}

// With a null map every lookup finds nothing, which leaves the texts empty and the numbers 0. The
// status is written to the field directly, so no province is refreshed while an item is being
// built.
void QVOfflineItem::performInitializationWithDictionary(const json* map) {
  Guard g(QVOfflineModelLock());
  m_url = textOf(map, "url");
  m_name = textOf(map, "name");
  m_jianpin = textOf(map, "jianpin");
  m_pinyin = textOf(map, "pinyin");
  m_adcode = textOf(map, "adcode");
  m_version = textOf(map, "version");
  m_size = integerOf(map, "size");
  m_itemStatus = static_cast<std::int32_t>(integerOf(map, "itemStatus"));
  m_downloadedSize = integerOf(map, "downloadedSize");
}

// The tag comes from the virtual className(), so when a subclass calls this base version its own
// class name is recorded. decode picks the class by that tag, and the keys here must stay the same
// as those in decodeFields.
void QVOfflineItem::encode(keyed_archiver& out) const {
  Guard g(QVOfflineModelLock());
  out.encode_string(kClassKey, className());
  out.encode_string("url", m_url);
  out.encode_string("name", m_name);
  out.encode_string("jianpin", m_jianpin);
  out.encode_string("pinyin", m_pinyin);
  out.encode_string("adcode", m_adcode);
  out.encode_string("version", m_version);
  out.encode_integer("size", m_size);
  out.encode_integer("itemStatus", static_cast<std::int32_t>(itemStatus()));
  out.encode_integer("downloadedSize", m_downloadedSize);
}

// Stores the status as read, without the setter, so loading an archive does not trigger any
// derivation.
void QVOfflineItem::decodeFields(const keyed_unarchiver& in) {
  Guard g(QVOfflineModelLock());
  // A missing text field stays empty: the services may leave one out.
  m_url = textField(in, "url");
  m_name = textField(in, "name");
  m_jianpin = textField(in, "jianpin");
  m_pinyin = textField(in, "pinyin");
  m_adcode = textField(in, "adcode");
  m_version = textField(in, "version");
  m_size = in.decode_integer("size");
  m_itemStatus = static_cast<std::int32_t>(in.decode_integer("itemStatus"));
  m_downloadedSize = in.decode_integer("downloadedSize");
}

// The tag decides which class is created, and the comparison is exact. A new item class needs a
// branch here, or archives that contain it will be refused.
QVOfflineItem::ptr QVOfflineItem::decode(const keyed_unarchiver& in) {
  // The qualified name is required: inside this class a bare className means the member function,
  // not the archive helper.
  const std::string tag = qv_offline_archive::className(in);
  ptr item;
  if (tag == "QVOfflineItem") item = std::make_shared<QVOfflineItem>();
  else if (tag == "QVOfflineCity") item = std::make_shared<QVOfflineCity>();
  else if (tag == "QVOfflineItemCommonCity") item = std::make_shared<QVOfflineItemCommonCity>();
  else if (tag == "QVOfflineItemMunicipality") item = std::make_shared<QVOfflineItemMunicipality>();
  else if (tag == "QVOfflineItemNationWide") item = std::make_shared<QVOfflineItemNationWide>();
  else if (tag == "QVOfflineProvince") {
    auto province = std::make_shared<QVOfflineProvince>();
    // The cities must decode, as common cities, for the province to.
    std::optional<std::vector<keyed_unarchiver>> cities = decodeArray(in, "cities");
    if (!cities) return nullptr;
    std::vector<std::shared_ptr<QVOfflineItemCommonCity>> list;
    for (const keyed_unarchiver& c : *cities) {
      // The tag is checked before decode is called again, so a province nested among the cities is
      // refused at once. This keeps the recursion one level deep whatever the file holds.
      if (qv_offline_archive::className(c) != "QVOfflineItemCommonCity") return nullptr;
      auto city = std::dynamic_pointer_cast<QVOfflineItemCommonCity>(decode(c));
      if (!city) return nullptr;
      list.push_back(std::move(city));
    }
    // Names the base version because the province's override is protected and out of reach from
    // here. The cities were decoded first, so a bad city list ends the work before the province is
    // filled. setCities derives nothing, which keeps the stored province status.
    province->QVOfflineItem::decodeFields(in);
    province->setCities(std::move(list));
    return province;
  } else {
    return nullptr;
  }
  // A virtual call: a city class reads its city code in addition to the common fields.
  item->decodeFields(in);
  return item;
}

std::string QVOfflineCity::cityCode() const {
  Guard g(QVOfflineModelLock());
  return m_cityCode;
}

void QVOfflineCity::setCityCode(std::string v) {
  Guard g(QVOfflineModelLock());
  m_cityCode = std::move(v);
}

// The common fields are copied to any kind of item, the city code only when the target is a city
// too. The outer lock joins both parts into one change for readers.
void QVOfflineCity::copyTo(QVOfflineItem& other) const {
  Guard g(QVOfflineModelLock());
  QVOfflineItem::copyTo(other);
  if (auto* city = dynamic_cast<QVOfflineCity*>(&other)) city->setCityCode(m_cityCode);
}

json QVOfflineCity::descriptionDictionary() const {
  json d = QVOfflineItem::descriptionDictionary();
  d["citycode"] = cityCode();
  return d;
}

void QVOfflineCity::encode(keyed_archiver& out) const {
  QVOfflineItem::encode(out);
  out.encode_string("citycode", cityCode());
}

void QVOfflineCity::performInitializationWithDictionary(const json* map) {
  QVOfflineItem::performInitializationWithDictionary(map);
  setCityCode(textOf(map, "citycode"));
}

void QVOfflineCity::decodeFields(const keyed_unarchiver& in) {
  QVOfflineItem::decodeFields(in);
  setCityCode(textField(in, "citycode"));
}

// Null when no province was set or when it has been destroyed. The link is weak because the
// province owns its cities through shared_ptr; a strong link back would form a cycle and neither
// would be freed.
std::shared_ptr<QVOfflineProvince> QVOfflineItemCommonCity::province() const {
  Guard g(QVOfflineModelLock());
  return m_province.lock();
}

void QVOfflineItemCommonCity::setProvince(const std::shared_ptr<QVOfflineProvince>& p) {
  Guard g(QVOfflineModelLock());
  m_province = p;
}

// An unchanged value returns early and leaves the province alone. Otherwise the new value must be
// stored before updateItemStatus runs, since that method reads it back through itemStatus. The
// locked pointer keeps the province alive during the call.
void QVOfflineItemCommonCity::setItemStatus(std::int64_t v) {
  Guard g(QVOfflineModelLock());
  if (v == m_itemStatus) return;
  m_itemStatus = v;
  if (auto p = m_province.lock()) p->updateItemStatus();
}

std::vector<std::shared_ptr<QVOfflineItemCommonCity>> QVOfflineProvince::cities() const {
  Guard g(QVOfflineModelLock());
  return m_cities;
}

// The province must already be owned by a shared_ptr, or shared_from_this throws, and the list
// must hold no null entry. The province's status is not derived here; call updateItemStatus when
// it should follow the new list.
void QVOfflineProvince::setCities(std::vector<std::shared_ptr<QVOfflineItemCommonCity>> cities) {
  Guard g(QVOfflineModelLock());
  m_cities = std::move(cities);
  auto self = std::static_pointer_cast<QVOfflineProvince>(shared_from_this());
  for (auto& c : m_cities) c->setProvince(self);
}

void QVOfflineProvince::updateItemStatus() {
  Guard g(QVOfflineModelLock());
  // The first city is the yardstick: the statuses are mixed as soon as one differs from it. With
  // no cities it is 0 and the loop does not run, so the province ends as None.
  const std::int64_t first = m_cities.empty() ? 0 : m_cities.front()->itemStatus();
  bool mixed = false;
  for (const auto& c : m_cities) {
    const std::int64_t s = c->itemStatus();
    // One expired city decides the result whatever the others are, so it is tested before the
    // mixed check: 0, 3 gives 3, not 1.
    if (s == QVOfflineItemStatusExpired) {
      m_itemStatus = QVOfflineItemStatusExpired;
      return;
    }
    if (s != first) mixed = true;
  }
  // Cities at 2, 2, 0 set `mixed` on the third and give Cached. Cities at 2, 2 leave it false and
  // give Installed.
  if (mixed) m_itemStatus = QVOfflineItemStatusCached;
  else m_itemStatus = first == QVOfflineItemStatusInstalled ? QVOfflineItemStatusInstalled : QVOfflineItemStatusNone;
}

// Only builds the cities. Their link to the province is set when the list goes through setCities.
std::vector<std::shared_ptr<QVOfflineItemCommonCity>> QVOfflineProvince::citiesForDictionary(const json* map) {
  std::vector<std::shared_ptr<QVOfflineItemCommonCity>> out;
  const json* cities = member(map, "cities");
  if (cities == nullptr || !cities->is_array()) return out;
  for (const json& c : *cities) {
    if (!c.is_object()) continue;  // an element that is no item map builds nothing
    out.push_back(QVOfflineMakeItem<QVOfflineItemCommonCity>(&c));
  }
  return out;
}

json QVOfflineProvince::descriptionDictionary() const {
  json d = QVOfflineItem::descriptionDictionary();
  json list = json::array();
  for (const auto& c : cities()) list.push_back(c->descriptionDictionary());
  d["cities"] = std::move(list);
  return d;
}

// Works on a snapshot from cities(). The lock is free between the common fields and the cities
// unless the caller holds it, as archiveData does. Each city is encoded into list.back() before
// the next emplace_back, which may move the elements.
void QVOfflineProvince::encode(keyed_archiver& out) const {
  QVOfflineItem::encode(out);
  std::vector<keyed_archiver> list;
  for (const auto& c : cities()) {
    list.emplace_back();
    c->encode(list.back());
  }
  encodeArray(out, "cities", list);
}

// The province keeps the status given in its map, even if it differs from what its cities would
// yield; only a later updateItemStatus derives it.
void QVOfflineProvince::performInitializationWithDictionary(const json* map) {
  QVOfflineItem::performInitializationWithDictionary(map);
  // The province is being made inside a shared_ptr already (QVOfflineMakeItem).
  setCities(citiesForDictionary(map));
}

// Leaves out the cities because this method has no way to report failure. QVOfflineItem::decode
// reads them and refuses the province when one is bad.
void QVOfflineProvince::decodeFields(const keyed_unarchiver& in) { QVOfflineItem::decodeFields(in); }

// ---- package ----

namespace {

bool isProvinceMap(const json& element) {
  const json* cities = member(&element, "cities");
  return cities != nullptr && cities->is_array() && !cities->empty();
}

}  // namespace

// Elements that are not objects are skipped and a missing version becomes empty, so a poor map
// still gives a package. Duplicate and missing adcodes are let through as well; invariantError is
// the check for those.
QVOfflinePackage::ptr QVOfflinePackage::packageWithDictionary(const json& map) {
  if (!map.is_object()) return nullptr;
  auto p = std::make_shared<QVOfflinePackage>();
  p->m_version = textOf(&map, "version");
  if (const json* provinces = member(&map, "provinces"); provinces != nullptr && provinces->is_array()) {
    for (const json& element : *provinces) {
      if (!element.is_object()) continue;
      if (isProvinceMap(element)) p->m_provinces.push_back(QVOfflineMakeItem<QVOfflineProvince>(&element));
      else p->m_municipalities.push_back(QVOfflineMakeItem<QVOfflineItemMunicipality>(&element));
    }
  }
  const json* others = member(&map, "others");
  // Only the first element counts. When "others" is missing, not an array, empty or starts with a
  // non-object, `first` is null and the nation-wide item is still created, with empty fields, so a
  // package built here has one.
  const json* first = others != nullptr && others->is_array() && !others->empty() && (*others)[0].is_object()
                          ? &(*others)[0]
                          : nullptr;
  p->m_nationWide = QVOfflineMakeItem<QVOfflineItemNationWide>(first);
  return p;
}

// The limit is 64 shifted left by 20, that is 67108864 bytes. A larger file is treated like a
// missing one.
QVOfflinePackage::ptr QVOfflinePackage::packageWithContentsOfFile(const std::string& path) {
  // A package of every Chinese city is well under a megabyte.
  std::optional<std::string> bytes = readFile(path, std::size_t(64) << 20);
  if (!bytes) return nullptr;
  return packageWithArchiveData(*bytes);
}

// Stops at the first part that does not fit, and the half-filled package is dropped with its
// shared_ptr, so callers get a whole package or null.
QVOfflinePackage::ptr QVOfflinePackage::packageWithArchiveData(std::string_view bytes) {
  std::optional<keyed_unarchiver> top = keyed_unarchiver::open(bytes);
  if (!top) return nullptr;
  std::optional<keyed_unarchiver> root = top->decode_object(kRootKey);
  if (!root || className(*root) != "QVOfflinePackage") return nullptr;
  auto p = std::make_shared<QVOfflinePackage>();
  p->m_version = textField(*root, "version");
  std::optional<std::vector<keyed_unarchiver>> provinces = decodeArray(*root, "provinces");
  std::optional<std::vector<keyed_unarchiver>> municipalities = decodeArray(*root, "municipalities");
  // Both arrays must be present even when empty; archiveData writes both in every case.
  if (!provinces || !municipalities) return nullptr;
  for (const keyed_unarchiver& e : *provinces) {
    // The cast gives null for a failed decode and also for an item of another class, so a
    // municipality listed among the provinces refuses the package.
    auto province = std::dynamic_pointer_cast<QVOfflineProvince>(QVOfflineItem::decode(e));
    if (!province) return nullptr;
    p->m_provinces.push_back(std::move(province));
  }
  for (const keyed_unarchiver& e : *municipalities) {
    auto m = std::dynamic_pointer_cast<QVOfflineItemMunicipality>(QVOfflineItem::decode(e));
    if (!m || className(e) != "QVOfflineItemMunicipality") return nullptr;
    p->m_municipalities.push_back(std::move(m));
  }
  std::optional<keyed_unarchiver> other = root->decode_object("other");
  if (!other) return nullptr;
  p->m_nationWide = std::dynamic_pointer_cast<QVOfflineItemNationWide>(QVOfflineItem::decode(*other));
  if (!p->m_nationWide || className(*other) != "QVOfflineItemNationWide") return nullptr;
  return p;
}

// The lock is held from the version to the last item, so the bytes show one moment of the package
// even while other threads change statuses.
std::string QVOfflinePackage::archiveData() const {
  Guard g(QVOfflineModelLock());
  keyed_archiver root;
  root.encode_string(kClassKey, "QVOfflinePackage");
  root.encode_string("version", m_version);
  std::vector<keyed_archiver> list;
  for (const auto& province : m_provinces) {
    list.emplace_back();
    province->encode(list.back());
  }
  encodeArray(root, "provinces", list);
  // The list is reused, so it must be emptied or the provinces would be written again among the
  // municipalities.
  list.clear();
  for (const auto& m : m_municipalities) {
    list.emplace_back();
    m->encode(list.back());
  }
  encodeArray(root, "municipalities", list);
  keyed_archiver other;
  if (m_nationWide) m_nationWide->encode(other);
  root.encode_object("other", other);
  // The package sits one level down, under kRootKey, where packageWithArchiveData looks for it.
  keyed_archiver top;
  top.encode_object(kRootKey, root);
  return top.bytes();
}

// archiveData finishes, and releases its lock, before the file is opened. The slow disk work
// therefore runs on finished bytes without this method holding up readers.
bool QVOfflinePackage::writeToFile(const std::string& path) const {
  if (path.empty()) return false;
  return writeFileAtomically(path, archiveData());
}

std::string QVOfflinePackage::version() const {
  Guard g(QVOfflineModelLock());
  return m_version;
}

void QVOfflinePackage::setVersion(std::string v) {
  Guard g(QVOfflineModelLock());
  m_version = std::move(v);
}

// Copies the vector but not the provinces: the caller can iterate without the lock, yet changes
// made through the pointers show up in the package.
std::vector<std::shared_ptr<QVOfflineProvince>> QVOfflinePackage::provinces() const {
  Guard g(QVOfflineModelLock());
  return m_provinces;
}

std::vector<std::shared_ptr<QVOfflineItemMunicipality>> QVOfflinePackage::municipalities() const {
  Guard g(QVOfflineModelLock());
  return m_municipalities;
}

std::shared_ptr<QVOfflineItemNationWide> QVOfflinePackage::nationWide() const {
  Guard g(QVOfflineModelLock());
  return m_nationWide;
}

// The insertion order settles equal adcodes, with the nation-wide item last and therefore winning.
// The index is not updated when an adcode is changed through setAdcode, so invalidateItems must
// follow such a change. The caller receives a copy of the map that shares the items.
QVOfflinePackage::Items QVOfflinePackage::items() {
  Guard g(QVOfflineModelLock());
  if (!m_dictionaryItems) {
    // Filled as a local and moved in at the end, so an exception halfway leaves no partial index
    // behind.
    Items index;
    for (const auto& province : m_provinces) {
      index[province->adcode()] = province;
      for (const auto& city : province->cities()) index[city->adcode()] = city;
    }
    for (const auto& m : m_municipalities) index[m->adcode()] = m;
    if (m_nationWide) index[m_nationWide->adcode()] = m_nationWide;
    m_dictionaryItems = std::move(index);
  }
  return *m_dictionaryItems;
}

// Maps handed out earlier are copies and stay valid; the next items() call rebuilds from the
// current adcodes.
void QVOfflinePackage::invalidateItems() {
  Guard g(QVOfflineModelLock());
  m_dictionaryItems.reset();
}

// Municipalities go in first, so a province's city with the same code replaces one. Items without
// a city code all share the empty key, and only the last of them remains. Provinces have no city
// code and the nation-wide item is not included.
QVOfflinePackage::Items QVOfflinePackage::cityCodeItems() const {
  Guard g(QVOfflineModelLock());
  Items out;
  for (const auto& m : m_municipalities) out[m->cityCode()] = m;
  for (const auto& province : m_provinces) {
    for (const auto& city : province->cities()) out[city->cityCode()] = city;
  }
  return out;
}

// Calling an empty std::function would throw, hence the early return. The loop runs over its own
// copy of the index with the lock released, so the block may change items or drop the index. Items
// come in the text order of their adcodes, one per distinct adcode.
void QVOfflinePackage::scanItemsWithBlock(const std::function<void(const QVOfflineItem::ptr&)>& block) {
  if (!block) return;
  for (const auto& [code, item] : items()) block(item);
}

std::string QVOfflinePackage::invariantError() const {
  Guard g(QVOfflineModelLock());
  std::set<std::string> seen;
  // Besides testing, the lambda records each adcode in `seen`, which is shared by all the loops
  // below. A city is thus compared with provinces and municipalities too, not just with its
  // neighbours. Such a clash matters because items() would let one of the two hide the other.
  auto check = [&](const QVOfflineItem& item) -> std::string {
    const std::string code = item.adcode();
    if (code.empty()) return "an item without adcode (\"" + item.name() + "\")";
    if (!seen.insert(code).second) return "two items with adcode " + code;
    return {};
  };
  for (const auto& province : m_provinces) {
    if (std::string e = check(*province); !e.empty()) return e;
    for (const auto& city : province->cities()) {
      if (std::string e = check(*city); !e.empty()) return e;
    }
  }
  for (const auto& m : m_municipalities) {
    if (std::string e = check(*m); !e.empty()) return e;
  }
  // The nation-wide item may be absent from the map (then empty).
  if (m_nationWide && !m_nationWide->adcode().empty()) {
    if (std::string e = check(*m_nationWide); !e.empty()) return e;
  }
  return {};
}

json QVOfflinePackage::descriptionDictionary() const {
  json provinces = json::array(), municipalities = json::array();
  // The local arrays have the same names as the getters, so this-> is needed to reach the methods.
  // Every getter locks separately, so the result is not one snapshot unless the caller holds the
  // lock.
  for (const auto& p : this->provinces()) provinces.push_back(p->descriptionDictionary());
  for (const auto& m : this->municipalities()) municipalities.push_back(m->descriptionDictionary());
  auto nw = nationWide();
  return json{{"version", version()},
              {"provinces", std::move(provinces)},
              {"municipalities", std::move(municipalities)},
              {"other", nw ? nw->descriptionDictionary() : json::object()}};
}

std::string QVOfflinePackage::description() const { return descriptionDictionary().dump(); }
