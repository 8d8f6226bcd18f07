/*
 * Parses minisign key and signature files and checks signatures against a buffer, a whole file or
 * a stream of pieces. The decode functions strip an outer Base64 layer and hand the text to the
 * parse functions, which decode the Base64 lines within. Each check compares key ids first and
 * ends in one shared step that verifies two Ed25519 signatures. The form read from the signature
 * decides whether that step gets the message itself or its BLAKE2b-512 digest. A streaming check
 * must receive all its pieces before it is finished.
 */
#include "minisign.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace scrivan::framework::detail {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
// Algorithm tag, key id, then the key: 2 + 8 + 32 = 42 bytes, which is 56 Base64 characters.
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

void init_sodium_once() {
  // sodium_init is safe to call from several threads and more than once.
  [[maybe_unused]] static const int ready = sodium_init();
}

std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text) {
  init_sodium_once();
  // Room for the longest decoding: four characters give three bytes, and the extra 3 cover an
  // incomplete last group. A 56-character key line gets 45 bytes and uses 42.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Line breaks are skipped, so wrapped Base64 decodes too. Given an end pointer, libsodium stops
  // at the first foreign character and can still report success, so the end is compared with the
  // end of the text to refuse trailing garbage.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// The lines are views into text, which must outlive them. A final line feed adds no empty line:
// "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and an empty line. The parsers rely on
// this for their exact line counts.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// Needs at least two bytes; both parsers check the decoded length before they call it.
std::string_view algorithm_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), 2};
}

std::unexpected<std::string> bad_key(std::string_view reason) {
  return std::unexpected("the update key is not a minisign public key: " + std::string(reason));
}

std::unexpected<std::string> bad_signature(std::string_view reason) {
  return std::unexpected("the update signature is not a minisign signature: " +
                         std::string(reason));
}

std::optional<std::string> decoded_text(std::string_view base64_file) {
  auto bytes = base64_bytes(base64_file);
  if (!bytes)
    return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

Result<void> check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (key.key_id == signature.key_id)
    return {};
  return std::unexpected("the package was signed with another key (key id " +
                         key_id_text(signature.key_id) + ", expected " + key_id_text(key.key_id) +
                         ")");
}

// signed_bytes is the whole message for the legacy form and its 64-byte digest for the prehashed
// one; the caller chooses by the signature's form.
Result<void> check_signed_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                                std::span<const std::uint8_t> signed_bytes) {
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(),
                                  signed_bytes.size(), key.key.data()) != 0)
    return std::unexpected(std::string(
        "the package's signature does not verify: the package was changed or signed by another "
        "key"));
  // The global signature covers the 64 signature bytes followed directly by the comment without
  // its prefix, so a 20-character comment makes 84 bytes. Another order or a changed byte fails
  // the check.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("the signature's trusted comment does not verify"));
  return {};
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// A read-only mapping of a whole file; empty files map to an empty span.
class MappedFile {
 public:
  static Result<MappedFile> open(const std::filesystem::path& file) {
    MappedFile mapped;
    mapped.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (mapped.fd_ < 0)
      return std::unexpected("could not read " + file.string() + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(mapped.fd_, &info) != 0)
      return std::unexpected("could not read " + file.string() + ": " + std::strerror(errno));
    mapped.size_ = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null address and bytes() answers an
    // empty span.
    if (mapped.size_ == 0)
      return mapped;
    void* address = mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, mapped.fd_, 0);
    if (address == MAP_FAILED)
      return std::unexpected("could not read " + file.string() + ": " + std::strerror(errno));
    mapped.address_ = address;
    return mapped;
  }
  // The moved-from object gives up its descriptor and address, so only one object unmaps and
  // closes them. Its leftover size is never used, as bytes() and the destructor test the address
  // first.
  MappedFile(MappedFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        address_(std::exchange(other.address_, nullptr)),
        size_(other.size_) {}
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (address_ != nullptr)
      munmap(address_, size_);
    if (fd_ >= 0)
      ::close(fd_);
  }
  // The span is valid only while this object lives.
  std::span<const std::uint8_t> bytes() const {
    if (address_ == nullptr)
      return {};
    return {static_cast<const std::uint8_t*>(address_), size_};
  }

 private:
  MappedFile() = default;
  int fd_ = -1;
  void* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

std::string key_id_text(const KeyId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The id is stored least significant byte first, so it is walked backwards: bytes 01 02 03 04 05
  // 06 07 08 print as 0807060504030201.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0xF];
  }
  return text;
}

Result<MinisignPublicKey> parse_public_key_file(std::string_view text) {
  const auto lines = file_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
    return bad_key("expected a comment line and a key line");
  const auto bytes = base64_bytes(lines[1]);
  if (!bytes || bytes->size() != kKeyLineBytes)
    return bad_key("the key line is not Base64 of 42 bytes");
  if (algorithm_of(*bytes) != kLegacyAlgorithm)
    return bad_key("unsupported key algorithm");
  MinisignPublicKey key;
  // Bytes 0-1 hold the tag, 2-9 the id and 10-41 the key; the length check above keeps both copies
  // in bounds.
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<MinisignPublicKey> decode_public_key(std::string_view base64_file) {
  const auto text = decoded_text(base64_file);
  if (!text)
    return bad_key("not Base64");
  return parse_public_key_file(*text);
}

Result<MinisignSignature> parse_signature_file(std::string_view text) {
  const auto lines = file_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return bad_signature(
        "expected an untrusted comment, a signature, a trusted comment and a global signature");
  const auto line = base64_bytes(lines[1]);
  if (!line || line->size() != kSignatureLineBytes)
    return bad_signature("the signature line is not Base64 of 74 bytes");
  MinisignSignature signature;
  // The two tags differ only in the case of the second letter, so this comparison must stay
  // case-sensitive.
  if (algorithm_of(*line) == kPrehashedAlgorithm)
    signature.form = SignatureForm::Prehashed;
  else if (algorithm_of(*line) == kLegacyAlgorithm)
    signature.form = SignatureForm::Legacy;
  else
    return bad_signature("unsupported signature algorithm");
  std::copy_n(line->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(line->begin() + 10, signature.signature.size(), signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_bytes(lines[3]);
  if (!global || global->size() != signature.global_signature.size())
    return bad_signature("the global signature is not Base64 of 64 bytes");
  std::copy(global->begin(), global->end(), signature.global_signature.begin());
  return signature;
}

Result<MinisignSignature> decode_signature(std::string_view base64_file) {
  const auto text = decoded_text(base64_file);
  if (!text)
    return bad_signature("not Base64");
  return parse_signature_file(*text);
}

SignatureCheck::SignatureCheck(MinisignPublicKey key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
  // The digest is started for both forms, though only the prehashed one feeds it. Its 64-byte
  // length must match the one finish() asks for.
  init_sodium_once();
  crypto_generichash_init(&digest_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void SignatureCheck::update(std::span<const std::uint8_t> bytes) {
  if (signature_.form == SignatureForm::Prehashed)
    crypto_generichash_update(&digest_, bytes.data(), bytes.size());
}

// Call it once, after the last update(), because taking the digest ends the hash state.
Result<void> SignatureCheck::finish(const std::filesystem::path& file) {
  if (auto same_key = check_key_id(key_, signature_); !same_key)
    return same_key;
  if (signature_.form == SignatureForm::Prehashed) {
    Digest digest{};
    crypto_generichash_final(&digest_, digest.data(), digest.size());
    return check_signed_bytes(key_, signature_, digest);
  }
  // The legacy form needs the whole message at once, so the file must be complete on disk by now;
  // the prehashed branch never opens it.
  auto mapped = MappedFile::open(file);
  if (!mapped)
    return std::unexpected(mapped.error());
  return check_signed_bytes(key_, signature_, mapped->bytes());
}

Result<void> verify_file_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::filesystem::path& file) {
  auto mapped = MappedFile::open(file);
  if (!mapped)
    return std::unexpected(mapped.error());
  return verify_signature(key, signature, mapped->bytes());
}

Result<void> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                              std::span<const std::uint8_t> message) {
  init_sodium_once();
  if (auto same_key = check_key_id(key, signature); !same_key)
    return same_key;
  if (signature.form == SignatureForm::Legacy)
    return check_signed_bytes(key, signature, message);
  // One-shot counterpart of the streamed digest: both use no hash key and 64 bytes, so they agree
  // for the same message.
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
  return check_signed_bytes(key, signature, digest);
}

}  // namespace scrivan::framework::detail
