#pragma once
// Cryptographic primitives on libcrypto. Plain functions on byte strings
// (std::string holds bytes); every failure is an empty optional, never an
// exception. Any thread: nothing here keeps shared state.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::security {

// `count` bytes from the kernel's random source (getrandom); nothing when it
// fails or for 0.
std::optional<std::string> random_bytes(std::size_t count);

// The 16-byte MD5 digest.
std::string md5(std::string_view bytes);
// The same as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

// AES-256 in CBC mode with PKCS#7 padding. `key` must be 32 bytes and `iv`
// 16 bytes; nothing otherwise or when the cipher fails (for decryption also
// when the padding is wrong).
std::optional<std::string> aes256_cbc_encrypt(std::string_view plain, std::string_view key, std::string_view iv);
std::optional<std::string> aes256_cbc_decrypt(std::string_view cipher, std::string_view key, std::string_view iv);

// AES-256 in ECB mode with PKCS#7 padding, no IV. `key` must be 32 bytes.
// Each 16-byte block is enciphered on its own, so equal plain blocks give
// equal cipher blocks: use CBC for anything whose repeats must not show.
std::optional<std::string> aes256_ecb_encrypt(std::string_view plain, std::string_view key);

// An RSA public key taken from an X.509 certificate in DER form. The
// certificate is not checked against any authority: the caller pins it (it
// ships with the program), so only its form and key type are checked.
class rsa_public_key {
 public:
  // Nothing when the bytes are not one whole DER certificate or its key is
  // not RSA.
  static std::optional<rsa_public_key> from_certificate_der(std::string_view der);

  // Modulus length in bits and bytes (the size of one encrypted block).
  int bits() const;
  std::size_t block_size() const;
  // PKCS#1 v1.5 encryption of at most block_size() - 11 bytes.
  std::optional<std::string> encrypt_pkcs1(std::string_view plain) const;

 private:
  struct key_holder;
  std::shared_ptr<key_holder> m_key;
};

// An RSA private key read from PEM text (a PKCS#8 or traditional key), for
// the service side and tests.
class rsa_private_key {
 public:
  static std::optional<rsa_private_key> from_pem(std::string_view pem);
  std::size_t block_size() const;
  std::optional<std::string> decrypt_pkcs1(std::string_view block) const;

 private:
  struct key_holder;
  std::shared_ptr<key_holder> m_key;
};

}  // namespace platform::security
