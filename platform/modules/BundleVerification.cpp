/*
 * Hashing, base64 and Ed25519 checks, all over libsodium. Each function reaches ensureSodium()
 * first, either directly or through decodeBase64(). A key or signature passes through
 * decodeOfLength(), so crypto_sign_verify_detached only ever sees buffers of its fixed sizes.
 */
#include "platform/modules/BundleVerification.h"

#include <sodium.h>

#include <cstdlib>

namespace modules {

// sodium_init() is thread-safe and idempotent; a failure means the library
// has no usable random source, which nothing here can mend.
void ensureSodium() {
  // A function-local static is initialised once, even under concurrent first calls; later calls
  // only read the flag.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

namespace {

// A well-formed base64 text of the wrong decoded length gives nothing, just as malformed text
// does.
std::optional<Bytes> decodeOfLength(std::string_view base64, std::size_t length) {
  auto bytes = decodeBase64(base64);
  if (!bytes || bytes->size() != length) return std::nullopt;
  return bytes;
}

}  // namespace

std::string sha256Hex(std::span<const unsigned char> bytes) {
  ensureSodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  // 32 digest bytes become 64 hex characters plus a NUL, and the std::string returned stops at
  // that NUL.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
  ensureSodium();
  // Each 4 characters decode to at most 3 bytes, so 8 characters get a 9-byte buffer and yield at
  // most 6.
  Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Trailing characters that are not base64 make the whole text invalid.
  if (end != text.data() + text.size()) return std::nullopt;
  // Drops the slack.
  bytes.resize(length);
  return bytes;
}

std::string encodeBase64(std::span<const unsigned char> bytes) {
  ensureSodium();
  // The length counts the NUL as well: 3 bytes need 4 characters plus 1.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

std::optional<Bytes> decodePublicKey(std::string_view base64) {
  return decodeOfLength(base64, crypto_sign_PUBLICKEYBYTES);
}

std::optional<Bytes> decodeSignature(std::string_view base64) { return decodeOfLength(base64, crypto_sign_BYTES); }

bool signatureVerifies(std::span<const unsigned char> bytes, std::string_view signature, std::string_view publicKey) {
  auto key = decodePublicKey(publicKey);
  auto sig = decodeSignature(signature);
  if (!key || !sig) return false;
  // Zero only for a valid signature.
  return crypto_sign_verify_detached(sig->data(), bytes.data(), bytes.size(), key->data()) == 0;
}

}  // namespace modules
