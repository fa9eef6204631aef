/*
 * Produces random bytes, MD5 digests, AES-256 ciphertext and RSA blocks, nearly all through
 * libcrypto's EVP interface. Both AES modes run through one routine that allots room for padding
 * and then trims the result to what was written. An RSA key object gets its holder from its static
 * factory, and its other methods dereference that holder, so they need an object a factory
 * returned. Copies of a key object share one EVP_PKEY, which is freed with the last of them.
 */
#include "platform/security/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace platform::security {

std::optional<std::string> random_bytes(std::size_t count) {
  if (count == 0) return std::nullopt;
  std::string out(count, '\0');
  std::size_t done = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on from `done`; a signal
  // that interrupts the call only causes another try.
  while (done < count) {
    const ssize_t n = ::getrandom(out.data() + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  return out;
}

std::string md5(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), n);
}

std::string md5_hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  const std::string d = md5(bytes);
  std::string out;
  out.reserve(d.size() * 2);
  // The unsigned type keeps bytes above 0x7f from giving a negative index. 0xaf gives digits 10
  // and 15, "af".
  for (unsigned char c : d) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

namespace {

// Frees the context on every return path; freeing null is allowed, so a failed allocation needs no
// special case. It must not be copied, since both copies would free the same context.
struct cipher_ctx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~cipher_ctx() { EVP_CIPHER_CTX_free(ctx); }
};

// One AES-256 pass with PKCS#7 padding; `iv` is null for ECB.
std::optional<std::string> aes256_run(const EVP_CIPHER* cipher, std::string_view in, std::string_view key,
                                      const unsigned char* iv, bool encrypt) {
  // libcrypto takes lengths as int, and the margin of 32 keeps input plus padding within that
  // range. The key is passed as a bare pointer, so its length has to be checked here.
  if (key.size() != 32 || in.size() > std::size_t(INT_MAX) - 32) return std::nullopt;
  cipher_ctx c;
  if (!c.ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(c.ctx, cipher, nullptr, k, iv, encrypt ? 1 : 0) != 1) return std::nullopt;
  // Padding adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32. One extra block is therefore
  // enough.
  std::string out(in.size() + 16, '\0');
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(c.ctx, o, &n, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1)
    return std::nullopt;
  // The last block goes directly after the `n` bytes already written. When decrypting, this step
  // also checks the padding and that the input was made of whole blocks.
  if (EVP_CipherFinal_ex(c.ctx, o + n, &tail) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

std::optional<std::string> aes256_cbc(std::string_view in, std::string_view key, std::string_view iv, bool encrypt) {
  // The IV also travels as a bare pointer, from which libcrypto reads 16 bytes.
  if (iv.size() != 16) return std::nullopt;
  return aes256_run(EVP_aes_256_cbc(), in, key, reinterpret_cast<const unsigned char*>(iv.data()), encrypt);
}

struct pkey_ctx {
  EVP_PKEY_CTX* ctx;
  explicit pkey_ctx(EVP_PKEY* key) : ctx(EVP_PKEY_CTX_new(key, nullptr)) {}
  ~pkey_ctx() { EVP_PKEY_CTX_free(ctx); }
};

}  // namespace

std::optional<std::string> aes256_cbc_encrypt(std::string_view plain, std::string_view key, std::string_view iv) {
  return aes256_cbc(plain, key, iv, true);
}

std::optional<std::string> aes256_cbc_decrypt(std::string_view cipher, std::string_view key, std::string_view iv) {
  return aes256_cbc(cipher, key, iv, false);
}

std::optional<std::string> aes256_ecb_encrypt(std::string_view plain, std::string_view key) {
  return aes256_run(EVP_aes_256_ecb(), plain, key, nullptr, true);
}

struct rsa_public_key::key_holder {
  EVP_PKEY* key = nullptr;
  ~key_holder() { EVP_PKEY_free(key); }
};

std::optional<rsa_public_key> rsa_public_key::from_certificate_der(std::string_view der) {
  if (der.empty() || der.size() > std::size_t(LONG_MAX)) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) return std::nullopt;
  // Trailing bytes after the certificate mean it is not the file we expect.
  const bool whole = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  // d2i_X509 moved `p` past what it parsed, which is how leftover bytes show. X509_get_pubkey
  // returns a reference of its own, so the key outlives the certificate freed next.
  EVP_PKEY* key = whole ? X509_get_pubkey(cert) : nullptr;
  X509_free(cert);
  if (!key) return std::nullopt;
  if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return std::nullopt;
  }
  rsa_public_key out;
  out.m_key = std::make_shared<key_holder>();
  // From here the holder frees the key; the failing branch above had to do so itself.
  out.m_key->key = key;
  return out;
}

int rsa_public_key::bits() const { return EVP_PKEY_get_bits(m_key->key); }
std::size_t rsa_public_key::block_size() const { return static_cast<std::size_t>(EVP_PKEY_get_size(m_key->key)); }

std::optional<std::string> rsa_public_key::encrypt_pkcs1(std::string_view plain) const {
  // PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key with its 256-byte block accepts
  // up to 245. Adding on the left avoids an unsigned subtraction that could wrap.
  if (plain.size() + 11 > block_size()) return std::nullopt;
  pkey_ctx c(m_key->key);
  if (!c.ctx || EVP_PKEY_encrypt_init(c.ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(c.ctx, RSA_PKCS1_PADDING) != 1)
    return std::nullopt;
  std::size_t n = block_size();
  std::string out(n, '\0');
  if (EVP_PKEY_encrypt(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) != 1)
    return std::nullopt;
  out.resize(n);
  return out;
}

struct rsa_private_key::key_holder {
  EVP_PKEY* key = nullptr;
  ~key_holder() { EVP_PKEY_free(key); }
};

std::optional<rsa_private_key> rsa_private_key::from_pem(std::string_view pem) {
  if (pem.empty() || pem.size() > std::size_t(INT_MAX)) return std::nullopt;
  // The BIO reads the caller's bytes in place without copying them, so it is freed before this
  // function returns.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return std::nullopt;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return std::nullopt;
  if (EVP_PKEY_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return std::nullopt;
  }
  rsa_private_key out;
  out.m_key = std::make_shared<key_holder>();
  out.m_key->key = key;
  return out;
}

std::size_t rsa_private_key::block_size() const { return static_cast<std::size_t>(EVP_PKEY_get_size(m_key->key)); }

std::optional<std::string> rsa_private_key::decrypt_pkcs1(std::string_view block) const {
  if (block.size() != block_size()) return std::nullopt;
  pkey_ctx c(m_key->key);
  if (!c.ctx || EVP_PKEY_decrypt_init(c.ctx) != 1 || EVP_PKEY_CTX_set_rsa_padding(c.ctx, RSA_PKCS1_PADDING) != 1)
    return std::nullopt;
  // `n` goes in as the room available and comes back as the length of the plain text, which is
  // shorter than the block once the padding is gone.
  std::size_t n = block_size();
  std::string out(n, '\0');
  if (EVP_PKEY_decrypt(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(block.data()), block.size()) != 1)
    return std::nullopt;
  out.resize(n);
  return out;
}

}  // namespace platform::security
