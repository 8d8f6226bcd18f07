// Test fixtures of the updater: minisign keys and signatures made with libsodium, gzip tar
// packages made with libarchive, and temporary folders.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scrivan::framework::testing {

inline std::string to_base64(std::span<const std::uint8_t> bytes) {
  // The length macro counts a terminating NUL: 74 bytes need 100 characters and so a buffer of
  // 101. libsodium aborts the program when the buffer is too small.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

inline std::string to_base64(std::string_view text) {
  return to_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// A minisign key pair, as `minisign -G` would make it.
struct TestKey {
  // Written in front of both the public key and the signature, which lets a verifier tell a
  // foreign key from a bad signature. Tests may overwrite it without touching the key pair.
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  static TestKey generate() {
    // sodium_init returns 1 when the library is already running, so repeated calls from many tests
    // pass; only a negative result is a failure.
    if (sodium_init() < 0)
      throw std::runtime_error("libsodium did not start");
    TestKey key;
    randombytes_buf(key.key_id.data(), key.key_id.size());
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    return key;
  }

  std::string public_key_file() const {
    // The key line encodes the letters "Ed", the 8 id bytes and the 32 key bytes, 42 in all.
    std::vector<std::uint8_t> line{'E', 'd'};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), public_key.begin(), public_key.end());
    return "untrusted comment: minisign public key\n" + to_base64(line) + "\n";
  }

  // Encodes the whole two-line file, comment included, so the key itself ends up in Base64 twice.
  // decode_public_key takes this form.
  std::string public_key_base64() const { return to_base64(public_key_file()); }

  // The signature file text; prehashed ("ED") unless `legacy`.
  std::string sign(std::span<const std::uint8_t> message, bool legacy = false,
                   std::string_view trusted_comment = "timestamp:1766700000\tfile:package") const {
    // Declared outside the branch because signed_bytes may point into it until the signature is
    // made.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> signed_bytes = message;
    if (!legacy) {
      // This is BLAKE2b with its longest output, 64 bytes, and no key.
      crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
      signed_bytes = digest;
    }
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, signed_bytes.data(), signed_bytes.size(),
                         secret_key.data());
    // The second letter is the only mark of the form in the file: "Ed" for legacy, "ED" for
    // prehashed.
    std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // The global signature covers the 64 raw signature bytes followed by the comment text, without
    // its label or line feed. That ties the comment to this one signature.
    std::vector<std::uint8_t> global(signature.begin(), signature.end());
    global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
    crypto_sign_detached(global_signature.data(), nullptr, global.data(), global.size(),
                         secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + to_base64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
           to_base64(global_signature) + "\n";
  }
};

// A folder removed with everything in it when the fixture ends.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "scrivan-updater-XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs a writable string and the path can
    // only be taken afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // mkdtemp gives access to the owner alone; a child process running as another user must be
    // able to enter the folder too.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  // Two copies would both remove the same folder, the first while the other was still using it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code error;
    // The overload with an error code reports a failed removal there; a throw from a destructor
    // would end the test program.
    std::filesystem::remove_all(path_, error);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& file, std::string_view content,
                       std::filesystem::perms perms = std::filesystem::perms(0644)) {
  std::filesystem::create_directories(file.parent_path());
  // The unnamed stream closes at the end of this statement, so the content is written out before
  // the permissions change and before a test reads it.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
  // Set explicitly because the mode of a newly created file depends on the process's umask.
  std::filesystem::permissions(file, perms);
}

// A file that cannot be opened reads as an empty string, so comparisons fail on content and not
// with an exception.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// One entry of a test package.
struct PackageEntry {
  enum class Kind { File, Folder, Link, HardLink };
  std::string name;
  Kind kind = Kind::File;
  std::string content;  // file bytes, or the link's target
  unsigned mode = 0644;
};

// A gzip tar holding the entries, in order.
inline void write_package(const std::filesystem::path& file,
                          const std::vector<PackageEntry>& entries) {
  archive* writer = archive_write_new();
  // The filter and the format have to be chosen before the archive is opened.
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, file.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write the test package");
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    archive_entry_set_mtime(entry, 1766700000, 0);
    switch (item.kind) {
      case PackageEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // A tar header carries the size and is written before the data, so the size must be known
        // here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case PackageEntry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case PackageEntry::Kind::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case PackageEntry::Kind::HardLink:
        // libarchive has no file type for hard links; a regular entry becomes one through its link
        // target, and no data follows it.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (item.kind == PackageEntry::Kind::File && !item.content.empty())
      archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and finishes the gzip stream; a file read before that
  // would be incomplete.
  archive_write_close(writer);
  archive_write_free(writer);
}

// The entries of an application folder: the program and its offline page.
inline std::vector<PackageEntry> application_entries(std::string_view marker) {
  // The marker goes into both files, so a test can tell which package an installed copy came from.
  // The share folders have no entries of their own, so unpacking has to create them.
  return {
      {"bin", PackageEntry::Kind::Folder, "", 0755},
      {"bin/scrivan", PackageEntry::Kind::File, "#!/bin/sh\n# " + std::string(marker) + "\n", 0755},
      {"share/scrivan/offline.html", PackageEntry::Kind::File,
       "<p>" + std::string(marker) + "</p>\n", 0644}};
}

}  // namespace scrivan::framework::testing
