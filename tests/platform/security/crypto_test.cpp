/*
 * Exercises the random, MD5, AES-256-CBC, RSA and gzip helpers with known vectors, round trips and
 * damaged input. A helper that refuses its input gives a result that tests false, which is what
 * the EXPECT_FALSE lines look for. The RSA tests take both halves of a pair from MakeKeyPair,
 * which builds them in memory, so no key files are needed. Hex and Unhex translate between
 * readable vectors and the binary strings the helpers work on.
 */
#include "platform/security/crypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "platform/foundation/gzip.hpp"

namespace {

namespace sec = platform::security;

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a plain char of 0xf5 may be negative, and its shift would index
  // before kHex. Here 0xf5 gives 15 and 5, so "f5".
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time, so "603d" gives the bytes 0x60 and 0x3d. An odd last digit is
  // dropped, and std::stoi throws on a pair that does not start as a number.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A fresh RSA key of `bits` with a self-signed certificate (DER) and the
// private key (PEM).
struct KeyPair {
  std::string der;
  std::string pem;
};

KeyPair MakeKeyPair(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
  // Issuer equal to subject is what makes the certificate self-signed. Signing comes last because
  // the signature covers the fields set above; a later change would invalidate it.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  KeyPair out;
  // A null pointer makes i2d_X509 allocate the buffer itself, which is why OPENSSL_free has to
  // release it after the copy.
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  out.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // data points into the BIO's own memory, so the text must be copied out before BIO_free.
  const long len = BIO_get_mem_data(bio, &data);
  out.pem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

TEST(SecurityRandom, GivesTheCountAskedAndDiffers) {
  auto a = sec::random_bytes(32);
  auto b = sec::random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two honest 32-byte draws match with a chance of 1 in 2^256, so this does not fail by luck.
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(sec::random_bytes(0));
}

TEST(SecurityMd5, KnownDigests) {
  EXPECT_EQ(sec::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(sec::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(sec::md5("abc").size(), 16u);
}

TEST(SecurityAes, MatchesTheStandardVectorAndRoundTrips) {
  // The first block of the AES-256-CBC vector of SP 800-38A (F.2.5), then
  // the PKCS#7 block that a whole-block input gets.
  const std::string key = Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172a");
  auto cipher = sec::aes256_cbc_encrypt(plain, key, iv);
  ASSERT_TRUE(cipher);
  // The 16 input bytes fill one block and the padding adds another, hence 32.
  ASSERT_EQ(cipher->size(), 32u);
  EXPECT_EQ(Hex(cipher->substr(0, 16)), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
  EXPECT_EQ(sec::aes256_cbc_decrypt(*cipher, key, iv), plain);
  // Padding: 15 bytes give one block, 0 bytes one block of padding.
  EXPECT_EQ(sec::aes256_cbc_encrypt(std::string(15, 'x'), key, iv)->size(), 16u);
  EXPECT_EQ(sec::aes256_cbc_encrypt("", key, iv)->size(), 16u);
  // Wrong key or IV sizes, and a damaged last block, give nothing.
  EXPECT_FALSE(sec::aes256_cbc_encrypt(plain, key.substr(0, 16), iv));
  EXPECT_FALSE(sec::aes256_cbc_encrypt(plain, key, iv.substr(0, 8)));
  std::string damaged = *cipher;
  // Changing one cipher byte scrambles the whole last block on decryption, so its padding no
  // longer checks out. Key, IV and input are fixed, so the outcome is the same on every run.
  damaged.back() = static_cast<char>(damaged.back() ^ 0x5a);
  EXPECT_FALSE(sec::aes256_cbc_decrypt(damaged, key, iv));
  // 20 bytes is not a multiple of the 16-byte block.
  EXPECT_FALSE(sec::aes256_cbc_decrypt(cipher->substr(0, 20), key, iv));
}

TEST(SecurityRsa, WrapsWithTheCertificateKeyAndUnwrapsWithThePrivateKey) {
  const KeyPair pair = MakeKeyPair(1024);
  auto pub = sec::rsa_public_key::from_certificate_der(pair.der);
  auto priv = sec::rsa_private_key::from_pem(pair.pem);
  ASSERT_TRUE(pub && priv);
  EXPECT_EQ(pub->bits(), 1024);
  // 1024 bits are 128 bytes, the size of every block this key produces.
  EXPECT_EQ(pub->block_size(), 128u);
  auto block = pub->encrypt_pkcs1(std::string(32, 'k'));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->size(), 128u);
  EXPECT_EQ(priv->decrypt_pkcs1(*block), std::string(32, 'k'));
  // PKCS#1 v1.5 takes at most 117 bytes in a 128-byte block.
  EXPECT_TRUE(pub->encrypt_pkcs1(std::string(117, 'a')));
  // The padding needs at least 11 bytes: 128 - 11 = 117, so 118 is the first length refused.
  EXPECT_FALSE(pub->encrypt_pkcs1(std::string(118, 'a')));
  EXPECT_FALSE(priv->decrypt_pkcs1(block->substr(1)));
}

TEST(SecurityRsa, RefusesWhatIsNotOneWholeCertificate) {
  const KeyPair pair = MakeKeyPair(1024);
  EXPECT_FALSE(sec::rsa_public_key::from_certificate_der(""));
  // One byte short, one byte over and PEM text in place of DER: the parser must consume exactly
  // the whole input.
  EXPECT_FALSE(sec::rsa_public_key::from_certificate_der(pair.der.substr(0, pair.der.size() - 1)));
  EXPECT_FALSE(sec::rsa_public_key::from_certificate_der(pair.der + "x"));
  EXPECT_FALSE(sec::rsa_public_key::from_certificate_der(pair.pem));
  EXPECT_FALSE(sec::rsa_private_key::from_pem("not a key"));
}

TEST(FoundationGzip, RoundTripsAndRefusesDamage) {
  const std::string text(5000, 'v');
  auto packed = platform::foundation::gzip_compress(text);
  ASSERT_TRUE(packed);
  EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x1f);
  EXPECT_EQ(platform::foundation::gzip_decompress(*packed), text);
  // A gzip stream ends in 8 bytes of checksum and length, so this cut leaves the data whole and
  // damages only that trailer.
  EXPECT_FALSE(platform::foundation::gzip_decompress(packed->substr(0, packed->size() - 3)));
  EXPECT_FALSE(platform::foundation::gzip_decompress(*packed + "x"));
  // The second argument caps the unpacked size; 4999 is one below the 5000 bytes of text.
  EXPECT_FALSE(platform::foundation::gzip_decompress(*packed, 4999));
  EXPECT_FALSE(platform::foundation::gzip_decompress(""));
  // Empty text still packs into a real stream, unlike the empty input refused just above.
  EXPECT_EQ(platform::foundation::gzip_decompress(*platform::foundation::gzip_compress("")), "");
}

}  // namespace
