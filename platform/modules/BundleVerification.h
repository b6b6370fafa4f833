#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace modules {

// Integrity and origin checks of a script bundle, over libsodium. Every
// function may be called from any thread.

using Bytes = std::vector<unsigned char>;

// The bytes of `text`, unchanged and uncopied.
inline std::span<const unsigned char> bytesView(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Initialises libsodium once; every function here calls it first.
void ensureSodium();

// The SHA-256 of `bytes` in lower-case hex.
std::string sha256Hex(std::span<const unsigned char> bytes);

// Standard base64 (with padding) decoded; nothing for anything else.
std::optional<Bytes> decodeBase64(std::string_view text);
std::string encodeBase64(std::span<const unsigned char> bytes);

// An Ed25519 public key or detached signature, decoded from base64 and of
// the right length; nothing otherwise.
std::optional<Bytes> decodePublicKey(std::string_view base64);
std::optional<Bytes> decodeSignature(std::string_view base64);

// True when `signature` (base64) is a valid Ed25519 signature of exactly
// `bytes` by `publicKey` (base64). Malformed inputs do not verify.
bool signatureVerifies(std::span<const unsigned char> bytes, std::string_view signature, std::string_view publicKey);

}  // namespace modules
