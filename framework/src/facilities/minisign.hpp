// minisign public keys and signatures, checked with libsodium (Ed25519, BLAKE2b-512).
//
// A signature is checked in two parts: the signature of the file (over its bytes, or over their
// BLAKE2b-512 digest in the prehashed form), and the global signature over that signature and
// the trusted comment, so a trusted comment cannot be swapped either.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace scrivan::framework::detail {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

enum class SignatureForm {
  Legacy,     // "Ed": over the file's bytes
  Prehashed,  // "ED": over the BLAKE2b-512 digest of the file's bytes
};

struct MinisignSignature {
  SignatureForm form = SignatureForm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// The text of a public-key file: an "untrusted comment:" line and the Base64 key line.
Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// Base64 of such a file's text (the configured form of the update key).
Result<MinisignPublicKey> decode_public_key(std::string_view base64_file);

// The text of a signature file: untrusted comment, signature line, "trusted comment:" line and
// the global signature line.
Result<MinisignSignature> parse_signature_file(std::string_view text);
// Base64 of such a file's text (the form in which a release manifest carries it).
Result<MinisignSignature> decode_signature(std::string_view base64_file);

// Text of a key id as minisign prints it: 16 hexadecimal digits, most significant byte first.
std::string key_id_text(const KeyId& id);

// Checks a signature against bytes that arrive in pieces, so a file is checked while it is
// written. The prehashed form needs only the digest; the legacy form signs the whole message,
// so finish() reads the file back (mapped, not copied).
class SignatureCheck {
 public:
  SignatureCheck(MinisignPublicKey key, MinisignSignature signature);
  void update(std::span<const std::uint8_t> bytes);
  // `file` holds exactly the bytes given to update().
  Result<void> finish(const std::filesystem::path& file);

 private:
  MinisignPublicKey key_;
  MinisignSignature signature_;
  crypto_generichash_state digest_{};
};

// The whole check of a file, for callers that have it complete.
Result<void> verify_file_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::filesystem::path& file);
// The same for bytes in memory.
Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> message);

}  // namespace scrivan::framework::detail
