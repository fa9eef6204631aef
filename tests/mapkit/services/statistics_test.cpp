/*
 * Checks how device and application facts become text, how that text is encrypted for sending, and
 * how the device id is kept. The fixture builds on the log service's fixture and collects system
 * log lines, which cases use to see why a call gave nothing. Payload cases encrypt through the kit
 * and decrypt with the fixture's private key; the AES cases on their own need no fixture and
 * compare against fixed cipher texts or between modes. Application, network and keychain state is
 * shared, so the cases set it before they read it.
 */
#include "mapkit/services/qv_statistics.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "mapkit/services/qv_payload_crypto.hpp"
#include "mapkit/services/qv_system_log.hpp"
#include "platform/foundation/base64.hpp"
#include "platform/foundation/gzip.hpp"
#include "platform/security/keychain.hpp"
#include "tests/mapkit/services/log_service_fixture.hpp"

namespace {

class QVStatisticsTest : public mapkit_test::LogServiceFixture {
 protected:
  // The base fixture is set up first and taken down last, so the observer is in place only while
  // the base's state stands.
  void SetUp() override {
    LogServiceFixture::SetUp();
    mapkit::SetSystemLogObserver([this](const std::string& line) {
      // Lines may be logged from another thread while the test reads them, so writing and reading
      // take the same lock.
      std::lock_guard<std::mutex> lock(m_logMutex);
      m_log.push_back(line);
    });
  }
  void TearDown() override {
    // The observer holds this fixture's address; left in place, it would write into a destroyed
    // object when the next line is logged.
    mapkit::SetSystemLogObserver(nullptr);
    LogServiceFixture::TearDown();
  }
  // Returns a copy made under the lock, so the caller can compare it while more lines arrive.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
  }
  std::mutex m_logMutex;
  std::vector<std::string> m_log;
};

TEST_F(QVStatisticsTest, InfoStringKeepsTheKeysWithAccessorsInOrder) {
  QVStatistics& s = QVStatistics::sharedStatistics();
  EXPECT_EQ(s.platinfo(), "platform=iOS&sdkversion=3.2.0&product=3dmap");
  // The order is that of the request, not a sorted one. An unknown key is dropped altogether,
  // while "sim", known but without a value here, stays as "sim=".
  EXPECT_EQ(s.infoStringWithKeys({"product", "nosuchkey", "edition", "appname", "appversion", "sim"}),
            "product=3dmap&edition=standard&appname=Map Host&appversion=2.4.1&sim=");
  EXPECT_FALSE(s.infoStringWithKeys({}));
  EXPECT_FALSE(s.infoDictionaryWithKeys({}));
  // Asking for unknown keys gives an empty dictionary, whereas asking for no keys gives none at
  // all; callers have to tell the two apart.
  EXPECT_EQ(s.infoDictionaryWithKeys({"bogus"})->size(), 0u);
}

TEST_F(QVStatisticsTest, ApplicationNameFallsBackAlongTheBundleValues) {
  QVStatistics& s = QVStatistics::sharedStatistics();
  auto& app = platform::ui::application::shared();
  EXPECT_EQ(s.appname(), "Map Host");
  // Clears the values the fixture had set, among them the "Map Host" name, so that only the ones
  // set next can answer.
  app.reset();
  app.set_info("CFBundleName", std::string("MapHostBundle"));
  app.set_info("CFBundleIdentifier", std::string("com.example.maphost"));
  // Both values are present and the bundle name wins. The identifier is used once the name is
  // gone, and "unknown" when neither is left.
  EXPECT_EQ(s.appname(), "MapHostBundle");
  EXPECT_EQ(s.pkg(), "MapHostBundle");
  app.reset();
  app.set_info("CFBundleIdentifier", std::string("com.example.maphost"));
  EXPECT_EQ(s.appname(), "com.example.maphost");
  app.reset();
  EXPECT_EQ(s.appname(), "unknown");
  EXPECT_EQ(s.sysversion(), "9.0");
  EXPECT_EQ(s.model(), s.sysversion());
}

TEST_F(QVStatisticsTest, CarrierAndWifiFlags) {
  QVStatistics& s = QVStatistics::sharedStatistics();
  // The first three names are matched in Chinese as the carriers report them; any other name and
  // no name at all both end up as "Other".
  const struct {
    std::optional<std::string> provider;
    const char* np;
  } rows[] = {{"中国移动", "CMCC"}, {"中国联通", "Unicom"}, {"中国电信", "Telecom"}, {"Vodafone", "Other"}, {std::nullopt, "Other"}};
  for (const auto& row : rows) {
    platform::net::set_cellular_provider_name(row.provider);
    EXPECT_EQ(s.np(), row.np) << row.provider.value_or("none");
  }
  EXPECT_EQ(s.ant(), "1");
  platform::net::set_reachability_flags(platform::net::kReachReachable | platform::net::kReachIsWWAN |
                                        platform::net::kReachTransientConnection);
  // The network is reachable here, yet a cellular connection gives "0", the same as no connection
  // at all below. "0" therefore does not mean offline.
  EXPECT_EQ(s.ant(), "0");
  platform::net::set_reachability_flags(0);
  EXPECT_EQ(s.ant(), "0");
}

TEST_F(QVStatisticsTest, UrlEncodingKeepsOnlyUnreservedCharacters) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"a b&c", "a%20b%26c"},
      {"-_.AZaz09", "-_.AZaz09"},
      // The 30 characters escaped besides everything outside a URL.
      {":?#[]@!$ &'()*+,;=\"<>%{}|\\^~`/", "%3A%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60%2F"},
      {"北京", "%E5%8C%97%E4%BA%AC"},
  };
  // Escaping works on UTF-8 bytes, not characters: the first character of the last row is the
  // three bytes E5 8C 97 and becomes %E5%8C%97, in upper-case hex.
  for (const auto& row : rows) EXPECT_EQ(QVStatistics::urlEncodeForKey(row.in), row.out) << row.in;
  EXPECT_FALSE(QVStatistics::urlEncodeForKey(""));
}

TEST_F(QVStatisticsTest, PayloadDecryptsWithTheServiceKeyAndDiffersEachTime) {
  const std::string text = "\"nt\":\"1\",\"detail\":\"北京 a&b\"";
  auto first = QVStatistics::encryptForSource(text);
  auto second = QVStatistics::encryptForSource(text);
  ASSERT_TRUE(first && second);
  // Equal texts must not give equal payloads, or an observer of the traffic could tell repeated
  // reports. PKCS#1 padding is random, so the wrapped key differs by itself.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(vexa_tools::decrypt_payload(*m_key, *first), text);
  EXPECT_EQ(vexa_tools::decrypt_payload(*m_key, *second), text);
  // base64 of gzip of a 128-byte wrapped key and whole AES blocks.
  auto joined = platform::foundation::gzip_decompress(*platform::foundation::base64_decode(*first));
  ASSERT_TRUE(joined);
  EXPECT_EQ((joined->size() - 128) % 16, 0u);
  // The first 128 bytes are one RSA block; unwrapping it must give 32 bytes, the length of an
  // AES-256 key.
  EXPECT_EQ(m_key->decrypt_pkcs1(joined->substr(0, 128))->size(), 32u);
  EXPECT_FALSE(QVStatistics::encryptForSource(""));
}

TEST_F(QVStatisticsTest, NoCertificateGivesNoPayload) {
  QVResources::sharedResources().setPublicKey(std::string());
  EXPECT_FALSE(QVStatistics::encryptForSource("x"));
  // Here there is data, but it does not hold a certificate, so the failure comes one step later
  // than with the empty key.
  QVResources::sharedResources().setPublicKey(std::string("bm90IGEgY2VydGlmaWNhdGU="));
  EXPECT_FALSE(QVStatistics::encryptForSource("x"));
  // Each failure logs two lines: first the cause found while loading the key, then the same
  // general line from the caller.
  EXPECT_EQ(Log(), (std::vector<std::string>{"public key data is nil.", "RSA init error!",
                                             "Can not read certificate from pub.der", "RSA init error!"}));
}

TEST_F(QVStatisticsTest, RsaRefusesTooLongContentAndMissingFiles) {
  auto rsa = QVRSA::initWithPublicKeyData(QVResources::sharedResources().publicKeyData());
  ASSERT_TRUE(rsa);
  // A 128-byte RSA block less the 11 bytes of PKCS#1 padding would hold 117 bytes; the kit stops
  // one lower, so 116 is accepted and 117 refused.
  EXPECT_EQ(rsa->maxPlainLength(), 116u);
  EXPECT_TRUE(rsa->encryptWithData(std::string(116, 'a')));
  EXPECT_FALSE(rsa->encryptWithData(std::string(117, 'a')));
  // Base64 turns every 3 bytes, the last group filled up, into 4 characters: 128 bytes make 43
  // groups, and 43 x 4 = 172.
  EXPECT_EQ(rsa->encryptToString("abc")->size(), 172u);  // base64 of 128 bytes
  EXPECT_FALSE(QVRSA::initWithPublicKeyPath(""));
  EXPECT_FALSE(QVRSA::initWithPublicKeyPath(m_dir.path() / "missing.der"));
  // The messages name pub.der although the path asked for ends in missing.der: that name is fixed
  // text, not the path.
  EXPECT_EQ(Log(), (std::vector<std::string>{"content(117) is too long, must < 116", "Can not find pub.der",
                                             "Can not read from pub.der"}));
}

TEST_F(QVStatisticsTest, AesTakesTheKeyAsThirtyTwoBytes) {
  // A fixed IV makes the results comparable; with a different one for each call, equal keys would
  // still give different cipher texts.
  const std::string iv(16, '\x01');
  // A short key is filled up with zero bytes, a long one cut at 32.
  EXPECT_EQ(QVAES::encryptUsingCBCModeForData("data", "k", iv),
            QVAES::encryptUsingCBCModeForData("data", std::string("k") + std::string(31, '\0'), iv));
  EXPECT_EQ(QVAES::encryptUsingCBCModeForData("data", std::string(32, 'k') + "tail", iv),
            QVAES::encryptUsingCBCModeForData("data", std::string(32, 'k'), iv));
  EXPECT_FALSE(QVAES::encryptUsingCBCModeForData("", "k", iv));
  EXPECT_FALSE(QVAES::encryptUsingCBCModeForData("data", "", iv));
  EXPECT_EQ(QVAES::AESKeyWithSize(32)->size(), 32u);
  EXPECT_FALSE(qv_MD5String(""));
  // The well-known MD5 test value for "abc", which also pins the lower-case hex form.
  EXPECT_EQ(qv_MD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

std::string AesCipherHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned char because a byte from 0x80 up could otherwise be negative and index before
  // the digits. 0x5c gives '5' from its upper half and 'c' from its lower.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Expected cipher texts made once with the command-line tool of libcrypto:
//   printf '<plain>' | openssl enc -aes-256-ecb -K <hex of the 32-byte key> | xxd -p
TEST(QVAESTest, EcbModeMatchesTheReferenceCipherTexts) {
  // Exactly 32 characters, so it is used neither filled up nor cut.
  const std::string key = "vexa-ecb-test-key-0123456789abcd";
  struct Case {
    const char* name;
    std::string plain;
    std::string key;
    const char* cipherHex;
  } cases[] = {
      {"one block", "0123456789abcdef", key, "5cf050de134cf938aecc3e5564403d8d4e397b83a4def9db03ed178ceaefd951"},
      {"three equal blocks and a tail", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOPABCDEFGHIJKLMNOPtail", key,
       "6a0faf1c4f82442c60db7ec1d032585a6a0faf1c4f82442c60db7ec1d032585a"
       "6a0faf1c4f82442c60db7ec1d032585a6d60d57b1807e05cb938dcb0ffde34bc"},
      // "short" filled up with 27 zero bytes.
      {"short key", "hello, ecb", "short", "d49abfb871d007b5414f63827cd65120"},
      // A long key is cut at 32 bytes.
      {"long key", "0123456789abcdef", key + "and more", "5cf050de134cf938aecc3e5564403d8d4e397b83a4def9db03ed178ceaefd951"},
  };
  // Padding always adds 1 to 16 bytes: 16 plain bytes give 32, 52 give 64 and 10 give 16. In the
  // three-block row the first cipher block appears three times, since ECB encrypts equal blocks
  // alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ecb = QVAES::encryptUsingECBModeForData(c.plain, c.key);
    ASSERT_TRUE(ecb);
    EXPECT_EQ(AesCipherHex(*ecb), c.cipherHex);
    // The general entry ignores the IV in ECB mode.
    EXPECT_EQ(QVAES::encryptData(c.plain, true, c.key, std::string(16, '\x05')), ecb);
    EXPECT_EQ(QVAES::encryptData(c.plain, true, c.key, {}), ecb);
  }
  // The padding block of empty data, straight from the primitive; the kit
  // gives none for empty data or an empty key.
  EXPECT_EQ(AesCipherHex(*platform::security::aes256_ecb_encrypt("", key)), "4e397b83a4def9db03ed178ceaefd951");
  EXPECT_FALSE(QVAES::encryptUsingECBModeForData("", key));
  EXPECT_FALSE(QVAES::encryptUsingECBModeForData("data", ""));
  // The primitive refuses a key of 5 bytes; filling up and cutting keys happens in the kit above
  // it.
  EXPECT_FALSE(platform::security::aes256_ecb_encrypt("data", "short"));
}

TEST(QVAESTest, TheGeneralEntryRunsCbcWithItsIv) {
  const std::string iv(16, '\x01');
  // Three equal blocks of 16 bytes, so that chaining, or its absence, shows in the cipher text.
  // Padding adds a fourth, hence the 64 bytes below.
  const std::string plain(48, 'A');
  auto cbc = QVAES::encryptData(plain, false, "k", iv);
  ASSERT_TRUE(cbc);
  EXPECT_EQ(cbc, QVAES::encryptUsingCBCModeForData(plain, "k", iv));
  EXPECT_EQ(cbc->size(), 64u);
  // CBC chains the blocks, so equal plain blocks do not show; ECB shows them.
  EXPECT_NE(cbc->substr(0, 16), cbc->substr(16, 16));
  auto ecb = QVAES::encryptData(plain, true, "k", iv);
  ASSERT_TRUE(ecb);
  EXPECT_EQ(ecb->substr(0, 16), ecb->substr(16, 16));
  EXPECT_NE(ecb, cbc);
  // CBC needs an IV of one whole block, 16 bytes; 8 are refused rather than filled up as a short
  // key would be.
  EXPECT_FALSE(QVAES::encryptData(plain, false, "k", iv.substr(0, 8)));
}

TEST_F(QVStatisticsTest, DeviceIdIsMadeOnceAndKeptInTheKeychain) {
  QVStatistics& s = QVStatistics::sharedStatistics();
  const std::string id = s.diu();
  // 32 hex digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);  // a UUID text
  EXPECT_EQ(QVKeychainManager::objectForKey(kQVDeviceIdKey), id);
  EXPECT_EQ(s.diu(), id);
  // Below system version 7 the id is an MD5 text of the hardware address.
  QVKeychainManager::removeObjectForKey(kQVDeviceIdKey);
  // The kept id was removed just before; otherwise the next call could return the UUID and never
  // reach the branch for older systems.
  platform::ui::application::shared().set_system_version(6.1);
  const std::string old = s.diu();
  // An MD5 sum has 16 bytes, two hex digits each, so the length alone tells this id from the
  // 36-character UUID.
  EXPECT_EQ(old.size(), 32u);
  EXPECT_EQ(old.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(QVKeychainManager::objectForKey(""));
  EXPECT_FALSE(QVKeychainManager::setObject("x", ""));
}

// The item description names the key as both service and account; the
// other three operations file the object under it.
TEST_F(QVStatisticsTest, KeychainItemsAreDescribedByTheirKey) {
  EXPECT_FALSE(QVKeychainManager::getKeychainItemForKey(""));
  const std::optional<QVKeychainItem> item = QVKeychainManager::getKeychainItemForKey("com.telvoran.test");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->itemClass, "genericPassword");
  EXPECT_EQ(item->service, "com.telvoran.test");
  EXPECT_EQ(item->account, "com.telvoran.test");
  EXPECT_EQ(item->accessible, "afterFirstUnlock");
  EXPECT_EQ(QVKeychainManager::getKeychainItemForKey("com.telvoran.test"), item);

  // Storing under the description's service name and reading by the plain key reach the same item,
  // which shows that both are one text.
  ASSERT_TRUE(QVKeychainManager::setObject("first", item->service));
  ASSERT_TRUE(QVKeychainManager::setObject("second", item->service));  // replaces the item
  EXPECT_EQ(QVKeychainManager::objectForKey("com.telvoran.test"), "second");
  // Asks the platform's keychain directly: the item is filed there under the unchanged key, so its
  // removal below must show on both levels.
  EXPECT_TRUE(platform::security::keychain::get(item->service));
  QVKeychainManager::removeObjectForKey("com.telvoran.test");
  EXPECT_FALSE(QVKeychainManager::objectForKey("com.telvoran.test"));
  EXPECT_FALSE(platform::security::keychain::get(item->service));
}

}  // namespace
