/*
 * Answers device and application values by key and turns log texts into encrypted payloads. A
 * query walks the key list, looks each key up in a table of member functions and calls the one
 * found, so values are computed at that moment; only the device id is stored, in the keychain. The
 * payload path makes a fresh AES key, wraps it with the RSA key of the current certificate,
 * encrypts the text, then compresses and encodes both parts. A failed step ends it with nothing.
 */
#include "mapkit/services/qv_statistics.hpp"

#include <algorithm>
#include <any>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "mapkit/services/qv_map_reachability.hpp"
#include "mapkit/services/qv_map_services.hpp"
#include "mapkit/services/qv_payload_crypto.hpp"
#include "mapkit/services/qv_resources.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/base64.hpp"
#include "platform/foundation/gzip.hpp"
#include "platform/net/reachability.hpp"
#include "platform/security/crypto.hpp"
#include "platform/ui/application.hpp"

namespace {

// The entry may hold a std::string or a C string; a missing key, a null pointer or another type
// gives an empty text.
std::string InfoText(const std::string& key) {
  std::optional<std::any> v = platform::ui::application::shared().info(key);
  if (!v) return {};
  if (const std::string* s = std::any_cast<std::string>(&*v)) return *s;
  if (const char* const* c = std::any_cast<const char*>(&*v)) return *c ? *c : "";
  return {};
}

std::string PayloadIV() {
  std::string iv;
  const std::string hex = kQVPayloadIVHex;
  // Each pair of hex digits makes one byte, so 32 digits give 16; the bound drops an odd last
  // digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) iv.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return iv;
}

// The first network interface's hardware address text, for the device id of
// systems below version 7.
std::string HardwareAddress() {
  std::error_code ec;
  std::vector<std::string> names;
  // With the error code, a folder that cannot be opened yields no entries instead of throwing, and
  // the fixed address below is returned.
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/net", ec))
    if (e.path().filename() != "lo") names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting keeps the choice, and the id hashed from it, the same
  // between runs.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::ifstream in("/sys/class/net/" + n + "/address");
    std::string address;
    if (in >> address && address != "00:00:00:00:00:00") return address;
  }
  return "02:00:00:00:00:00";
}

// A random version 4 UUID text, upper case: the vendor identifier of this
// device (kept in the keychain, so it stays the same).
std::string VendorIdentifier() {
  std::string b = platform::security::random_bytes(16).value_or(std::string(16, '\0'));
  // The high bits carry version and variant: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8
  // becomes 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    const auto c = static_cast<unsigned char>(b[i]);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// The RSA key of the resources' certificate. Reading a certificate is the
// dearest step of a payload, so the key is kept for as long as the
// certificate text stays the same (it only changes when a host replaces it).
std::optional<QVRSA> PayloadKey() {
  static std::mutex mutex;
  static std::string cached_text;
  static std::optional<QVRSA> cached_key;
  const std::string text = QVResources::publicKey();
  std::lock_guard<std::mutex> lock(mutex);
  // A certificate that gives no key leaves the cache empty, so the next call tries again.
  if (!cached_key || text != cached_text) {
    cached_key = QVRSA::initWithPublicKeyData(QVResources::sharedResources().publicKeyData());
    cached_text = cached_key ? text : std::string();
  }
  return cached_key;
}

using Accessor = std::string (QVStatistics::*)() const;

const std::map<std::string, Accessor>& Accessors() {
  static const std::map<std::string, Accessor> table = {
      {"platform", &QVStatistics::platform},     {"product", &QVStatistics::product},
      {"edition", &QVStatistics::edition},       {"sdkversion", &QVStatistics::sdkversion},
      {"appname", &QVStatistics::appname},       {"pkg", &QVStatistics::pkg},
      {"appversion", &QVStatistics::appversion}, {"sysversion", &QVStatistics::sysversion},
      {"model", &QVStatistics::model},           {"sim", &QVStatistics::sim},
      {"diu", &QVStatistics::diu},               {"ant", &QVStatistics::ant},
      {"np", &QVStatistics::np}};
  return table;
}

}  // namespace

QVStatistics& QVStatistics::sharedStatistics() {
  // Never deleted, so the reference stays valid while other static objects are destroyed at exit.
  static QVStatistics* instance = new QVStatistics();
  return *instance;
}

std::optional<std::string> QVStatistics::valueForKey(const std::string& key) const {
  auto it = Accessors().find(key);
  if (it == Accessors().end()) return std::nullopt;
  return (this->*(it->second))();
}

std::optional<QVStatistics::InfoList> QVStatistics::infoDictionaryWithKeys(const std::vector<std::string>& keys) const {
  if (keys.empty()) return std::nullopt;
  InfoList out;
  // Unknown keys are skipped and repeated ones kept; a list of only unknown keys gives an empty
  // list, not nullopt.
  for (const std::string& k : keys)
    if (std::optional<std::string> v = valueForKey(k)) out.emplace_back(k, *v);
  return out;
}

std::optional<std::string> QVStatistics::infoStringWithKeys(const std::vector<std::string>& keys) const {
  std::optional<InfoList> info = infoDictionaryWithKeys(keys);
  if (!info) return std::nullopt;
  std::string out;
  for (const auto& [k, v] : *info) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

// The key list is not empty, so the optional holds a text and can be dereferenced.
std::string QVStatistics::platinfo() const { return *infoStringWithKeys({"platform", "sdkversion", "product"}); }

std::string QVStatistics::sdkversion() const { return QVMapServices::sharedServices().SDKNumberVersion(); }

std::string QVStatistics::appname() const {
  for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier"}) {
    // An empty entry counts as missing, so the next key is tried.
    std::string v = InfoText(key);
    if (!v.empty()) return v;
  }
  return "unknown";
}

std::string QVStatistics::appversion() const { return InfoText("CFBundleShortVersionString"); }

std::string QVStatistics::sysversion() const {
  char text[32];
  // One decimal is always written: version 9 gives "9.0".
  std::snprintf(text, sizeof text, "%.1f", platform::ui::application::shared().system_version());
  return text;
}

std::string QVStatistics::diu() const {
  if (std::optional<std::string> stored = QVKeychainManager::objectForKey(kQVDeviceIdKey); stored && !stored->empty())
    return *stored;
  std::string id;
  // The hashed hardware address gives the same id again if the stored one is lost; the random one
  // does not.
  if (platform::ui::application::shared().system_version() < 7) {
    id = *qv_MD5String(HardwareAddress() + "com.telvoran.vexa");
  } else {
    id = VendorIdentifier();
  }
  // A failed save leaves the id to be made again on the next read.
  QVKeychainManager::setObject(id, kQVDeviceIdKey);
  return id;
}

std::string QVStatistics::ant() const { return QVMapReachability::currentNetworkType() == 1 ? "1" : "0"; }

std::string QVStatistics::np() const {
  const std::string name = platform::net::cellular_provider_name().value_or("");
  // Only an exact match of the provider's name counts; an absent name ends as "Other".
  if (name == "中国移动") return "CMCC";
  if (name == "中国联通") return "Unicom";
  if (name == "中国电信") return "Telecom";
  return "Other";
}

std::optional<std::string> QVStatistics::urlEncodeForKey(const std::string& text) {
  if (text.empty()) return std::nullopt;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, where every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      // The high half of the byte comes first: a space (0x20) gives "%20", and "é" (C3 A9) gives
      // "%C3%A9".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> QVStatistics::encryptForSource(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::optional<std::string> key = QVAES::AESKeyWithSize(32);
  if (!key) {
    mapkit::SystemLog("Generate AES key error!");
    return std::nullopt;
  }
  std::optional<QVRSA> rsa = PayloadKey();
  if (!rsa) {
    mapkit::SystemLog("RSA init error!");
    return std::nullopt;
  }
  // RSA wraps just the 32-byte key, because a 1024-bit key with this padding takes at most 117
  // bytes while the text may be longer.
  std::optional<std::string> wrapped = rsa->encryptWithData(*key);
  if (!wrapped) return std::nullopt;
  static const std::string iv = PayloadIV();
  std::optional<std::string> cipher = QVAES::encryptUsingCBCModeForData(text, *key, iv);
  if (!cipher) return std::nullopt;
  // The wrapped key goes first because its fixed length marks where the cipher text begins: a
  // 100-byte text pads to 112, making 240 bytes before compression.
  std::optional<std::string> packed = platform::foundation::gzip_compress(*wrapped + *cipher);
  if (!packed) return std::nullopt;
  return platform::foundation::base64_encode(*packed);
}
