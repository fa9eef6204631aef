/*
 * Wraps the platform's ciphers and keychain for small payloads. An AES call brings the key to 32
 * bytes and then picks the mode. An RSA object is made only after its certificate has passed the
 * checks in initWithPublicKeyData, so the encrypt methods can count on a 1024-bit key. Keychain
 * texts are put into a keyed archive on the way in and taken out of it on the way back. Failures
 * come back as an empty optional or false.
 */
#include "mapkit/services/qv_payload_crypto.hpp"

#include <fstream>
#include <sstream>

#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/base64.hpp"
#include "platform/foundation/keyed_archive.hpp"
#include "platform/security/keychain.hpp"

namespace sec = platform::security;

std::optional<std::string> qv_MD5String(std::string_view data) {
  if (data.empty()) return std::nullopt;
  return sec::md5_hex(data);
}

std::optional<std::string> QVAES::AESKeyWithSize(std::size_t size) { return sec::random_bytes(size); }

std::optional<std::string> QVAES::encryptUsingCBCModeForData(std::string_view data, std::string_view key,
                                                             std::string_view iv) {
  return encryptData(data, false, key, iv);
}

std::optional<std::string> QVAES::encryptUsingECBModeForData(std::string_view data, std::string_view key) {
  return encryptData(data, true, key, {});
}

std::optional<std::string> QVAES::encryptData(std::string_view data, bool useECBMode, std::string_view key,
                                              std::string_view iv) {
  if (data.empty() || key.empty()) return std::nullopt;
  // A 40-byte key loses its last 8 bytes and a 16-byte key gains 16 zero bytes, so both come out
  // at the AES-256 key length.
  std::string key32(key.substr(0, 32));
  key32.resize(32, '\0');
  if (useECBMode) return sec::aes256_ecb_encrypt(data, key32);
  // Checked after the ECB branch, because encryptUsingECBModeForData passes an empty IV.
  if (iv.size() != 16) return std::nullopt;
  return sec::aes256_cbc_encrypt(data, key32, iv);
}

std::optional<QVRSA> QVRSA::initWithPublicKeyData(const std::optional<std::string>& der) {
  if (!der || der->empty()) {
    mapkit::SystemLog("public key data is nil.");
    return std::nullopt;
  }
  std::optional<sec::rsa_public_key> key = sec::rsa_public_key::from_certificate_der(*der);
  if (!key) {
    mapkit::SystemLog("Can not read certificate from pub.der");
    return std::nullopt;
  }
  if (key->bits() != 1024) {
    mapkit::SystemLog("The certificate's key is not RSA-1024 (" + std::to_string(key->bits()) + " bits)");
    return std::nullopt;
  }
  return QVRSA(std::move(*key));
}

std::optional<QVRSA> QVRSA::initWithPublicKeyPath(const std::filesystem::path& path) {
  if (path.empty()) {
    mapkit::SystemLog("Can not find pub.der");
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file gets past this test, since it is the string stream that notes that nothing was
  // copied; initWithPublicKeyData then refuses the empty text.
  if (!in || in.bad()) {
    mapkit::SystemLog("Can not read from pub.der");
    return std::nullopt;
  }
  return initWithPublicKeyData(s.str());
}

std::optional<std::string> QVRSA::encryptWithData(std::string_view data) const {
  // A 1024-bit key has a 128-byte block, so maxPlainLength() is 128 - 12 = 116: 116 bytes pass,
  // 117 are refused before the cipher runs.
  if (data.size() > maxPlainLength()) {
    mapkit::SystemLog("content(" + std::to_string(data.size()) + ") is too long, must < " +
                      std::to_string(maxPlainLength()));
    return std::nullopt;
  }
  std::optional<std::string> block = m_key.encrypt_pkcs1(data);
  if (!block) mapkit::SystemLog("SecKeyEncrypt fail. Error Code: -1");
  return block;
}

std::optional<std::string> QVRSA::encryptToString(const std::string& text) const {
  std::optional<std::string> block = encryptWithString(text);
  if (!block) return std::nullopt;
  return base64forData(*block);
}

std::string QVRSA::base64forData(std::string_view data) { return platform::foundation::base64_encode(data); }

namespace {
// setObject writes under this name and objectForKey reads under it; with another name, texts
// already stored would no longer be found.
constexpr const char* kKeychainObjectKey = "object";
}

// Its empty-key check serves the three other methods, which stop when no item comes back.
std::optional<QVKeychainItem> QVKeychainManager::getKeychainItemForKey(const std::string& key) {
  if (key.empty()) return std::nullopt;
  QVKeychainItem item;
  item.service = key;
  item.account = key;
  return item;
}

bool QVKeychainManager::setObject(const std::string& object, const std::string& key) {
  const std::optional<QVKeychainItem> item = getKeychainItemForKey(key);
  if (!item) return false;
  platform::foundation::keyed_archiver archive;
  archive.encode_string(kKeychainObjectKey, object);
  // set() replaces any item of the key whole.
  return sec::keychain::set(item->service, archive.bytes());
}

// Gives none alike for an empty key, a missing item and bytes that do not open as an archive, so a
// caller cannot tell these apart.
std::optional<std::string> QVKeychainManager::objectForKey(const std::string& key) {
  const std::optional<QVKeychainItem> item = getKeychainItemForKey(key);
  if (!item) return std::nullopt;
  std::optional<std::string> bytes = sec::keychain::get(item->service);
  if (!bytes) return std::nullopt;
  std::optional<platform::foundation::keyed_unarchiver> archive = platform::foundation::keyed_unarchiver::open(*bytes);
  if (!archive) return std::nullopt;
  return archive->decode_string(kKeychainObjectKey);
}

void QVKeychainManager::removeObjectForKey(const std::string& key) {
  if (const std::optional<QVKeychainItem> item = getKeychainItemForKey(key)) sec::keychain::remove(item->service);
}
