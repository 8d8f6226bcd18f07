/*
 * Checks the reading of minisign keys and signatures and the verification of packages against
 * them. A test typically generates a key pair, signs some bytes with it, sends both through the
 * real parsers and then verifies, once for each signature form. Refusals are provoked by altering
 * one thing at a time: the package, the key, the key id, the trusted comment or the file's layout.
 * Most of them also compare the error text, so that a refusal for the wrong reason fails too. When
 * the build names a minisign program, its own output is verified as well.
 */
#include "facilities/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "configuration/build_values.hpp"
#include "update_fixtures.hpp"

namespace scrivan::framework::detail {
namespace {

using testing::bytes_of;
using testing::TestKey;

const std::string kMessage = "a package of a few bytes, standing for a whole release";

struct Form {
  const char* name;
  bool legacy;
};
// The prehashed form signs a digest of the message, the legacy form the message itself; the tests
// loop over both because they take different paths to the signed bytes.
const Form kForms[] = {{"prehashed", false}, {"legacy", true}};

// Takes the key through the Base64 decoder instead of filling the struct directly, so each test
// that uses it also depends on the decoder.
MinisignPublicKey key_of(const TestKey& key) {
  auto parsed = decode_public_key(key.public_key_base64());
  // A check that returns at once cannot be used in a function with a result, hence EXPECT. The
  // streamed error is evaluated only when the check fails, so it is not read from a successful
  // result.
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
  return *parsed;
}

MinisignSignature signature_of(std::string_view file_text) {
  auto parsed = parse_signature_file(file_text);
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
  return *parsed;
}

TEST(MinisignTest, SignatureOfEitherFormVerifiesAndNamesItsForm) {
  const auto key = TestKey::generate();
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    const auto signature = signature_of(key.sign(bytes_of(kMessage), form.legacy));
    EXPECT_EQ(signature.form, form.legacy ? SignatureForm::Legacy : SignatureForm::Prehashed);
    // This is the default comment of TestKey::sign, without the "trusted comment: " label that
    // precedes it in the file.
    EXPECT_EQ(signature.trusted_comment, "timestamp:1766700000\tfile:package");
    auto verified = verify_signature(key_of(key), signature, bytes_of(kMessage));
    EXPECT_TRUE(verified.has_value()) << verified.error();
  }
}

TEST(MinisignTest, OneChangedByteAnywhereIsRefused) {
  const auto key = TestKey::generate();
  for (const auto& form : kForms) {
    const auto signature = signature_of(key.sign(bytes_of(kMessage), form.legacy));
    // The message has 54 bytes, so the first, middle and last positions are 0, 27 and 53.
    for (const std::size_t at : {std::size_t{0}, kMessage.size() / 2, kMessage.size() - 1}) {
      SCOPED_TRACE(std::string(form.name) + " byte " + std::to_string(at));
      auto changed = bytes_of(kMessage);
      // Flipping a bit guarantees a different byte, which writing a fixed character would not.
      changed[at] ^= 0x01;
      auto verified = verify_signature(key_of(key), signature, changed);
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error(),
                "the package's signature does not verify: the package was changed or signed by "
                "another key");
    }
    // Appended data leaves all the signed bytes in place, so this catches a check that stops at
    // the old length.
    auto longer = bytes_of(kMessage + "!");
    EXPECT_FALSE(verify_signature(key_of(key), signature, longer).has_value());
  }
}

TEST(MinisignTest, SignatureOfAnotherKeyIsRefusedByItsKeyId) {
  const auto key = TestKey::generate();
  const auto other = TestKey::generate();
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    const auto signature = signature_of(other.sign(bytes_of(kMessage), form.legacy));
    auto verified = verify_signature(key_of(key), signature, bytes_of(kMessage));
    ASSERT_FALSE(verified.has_value());
    // The signer's id comes first and the expected one second; swapping them would mislead whoever
    // reads the message.
    EXPECT_EQ(verified.error(), "the package was signed with another key (key id " +
                                    key_id_text(other.key_id) + ", expected " +
                                    key_id_text(key.key_id) + ")");
  }
}

TEST(MinisignTest, AnotherKeyClaimingTheKeyIdIsRefusedBySignature) {
  const auto key = TestKey::generate();
  auto impostor = TestKey::generate();
  // Only the id is copied, the key pair stays its own. The id comparison therefore passes, and the
  // refusal has to come from the signature.
  impostor.key_id = key.key_id;
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    const auto signature = signature_of(impostor.sign(bytes_of(kMessage), form.legacy));
    auto verified = verify_signature(key_of(key), signature, bytes_of(kMessage));
    ASSERT_FALSE(verified.has_value());
    EXPECT_NE(verified.error().find("does not verify"), std::string::npos);
  }
}

TEST(MinisignTest, AlteredTrustedCommentOrGlobalSignatureIsRefused) {
  const auto key = TestKey::generate();
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    auto signature = signature_of(key.sign(bytes_of(kMessage), form.legacy));
    // The package and its own signature stay untouched in both copies. The global signature covers
    // the package signature and the comment, so changing either the comment or the global
    // signature breaks that second check alone.
    auto comment_changed = signature;
    comment_changed.trusted_comment += " (re-released)";
    auto global_changed = signature;
    global_changed.global_signature[5] ^= 0x80;
    for (const auto& altered : {comment_changed, global_changed}) {
      auto verified = verify_signature(key_of(key), altered, bytes_of(kMessage));
      ASSERT_FALSE(verified.has_value());
      EXPECT_EQ(verified.error(), "the signature's trusted comment does not verify");
    }
  }
}

TEST(MinisignTest, MalformedSignatureFilesAreRefusedWithTheirReason) {
  const auto key = TestKey::generate();
  const std::string good = key.sign(bytes_of(kMessage));
  // Splits the good file at its line feeds, so that each case below can replace one line and keep
  // the rest valid. Text after the last line feed would be dropped, but sign ends its last line
  // with one.
  const auto lines = [&] {
    std::vector<std::string> parts;
    std::string rest = good;
    for (auto end = rest.find('\n'); end != std::string::npos; end = rest.find('\n')) {
      parts.push_back(rest.substr(0, end));
      rest.erase(0, end + 1);
    }
    return parts;
  }();
  ASSERT_EQ(lines.size(), 4u);
  const auto join = [](std::vector<std::string> parts) {
    std::string text;
    for (const auto& part : parts)
      text += part + "\n";
    return text;
  };
  // The reason is searched for inside the error, after the common opening that is checked
  // separately.
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // A signature line holds 2 algorithm bytes, 8 id bytes and 64 signature bytes: 74 bytes, or 100
  // Base64 characters. Cut to 60 characters it still decodes, but to 45 bytes. Cutting the global
  // signature to 40 characters leaves 30 of its 64 bytes. The line of 74 X bytes has the right
  // length, so only its algorithm letters can be refused.
  const Case cases[] = {
      {"empty", "", "expected an untrusted comment"},
      {"three lines", join({lines[0], lines[1], lines[2]}), "expected an untrusted comment"},
      {"no untrusted comment", join({"comment: x", lines[1], lines[2], lines[3]}),
       "expected an untrusted comment"},
      {"no trusted comment", join({lines[0], lines[1], "comment: x", lines[3]}),
       "expected an untrusted comment"},
      {"signature not Base64", join({lines[0], "RUQ*not*base64", lines[2], lines[3]}),
       "the signature line is not Base64 of 74 bytes"},
      {"signature too short", join({lines[0], lines[1].substr(0, 60), lines[2], lines[3]}),
       "the signature line is not Base64 of 74 bytes"},
      {"unknown algorithm",
       join({lines[0], testing::to_base64(std::string(74, 'X')), lines[2], lines[3]}),
       "unsupported signature algorithm"},
      {"global signature short", join({lines[0], lines[1], lines[2], lines[3].substr(0, 40)}),
       "the global signature is not Base64 of 64 bytes"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    auto parsed = parse_signature_file(item.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().starts_with("the update signature is not a minisign signature: "));
    EXPECT_NE(parsed.error().find(item.reason), std::string::npos) << parsed.error();
  }
  // This entry point expects the whole signature file wrapped in Base64 once more, and the percent
  // sign is not in that alphabet.
  auto not_base64 = decode_signature("%%%");
  ASSERT_FALSE(not_base64.has_value());
  EXPECT_EQ(not_base64.error(), "the update signature is not a minisign signature: not Base64");
  // Line ends written on another system are accepted.
  std::string crlf;
  for (const auto& line : lines)
    crlf += line + "\r\n";
  EXPECT_TRUE(parse_signature_file(crlf).has_value());
}

TEST(MinisignTest, PublicKeysAreReadFromTheirTwoLineFile) {
  const auto key = TestKey::generate();
  auto parsed = decode_public_key(key.public_key_base64());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->key_id, key.key_id);
  EXPECT_EQ(parsed->key, key.public_key);

  // The key line keeps its line feed. It encodes 2 + 8 + 32 = 42 bytes in 56 characters; the first
  // 40 give only 30 bytes. The case of 42 E bytes has the right length but starts with "EE"
  // instead of "Ed".
  const std::string key_line = key.public_key_file().substr(key.public_key_file().find('\n') + 1);
  const std::pair<const char*, std::string> bad[] = {
      {"no comment line", key_line},
      {"three lines", key.public_key_file() + "extra\n"},
      {"short key", "untrusted comment: k\n" + key_line.substr(0, 40) + "\n"},
      {"not a key", "untrusted comment: k\n" + testing::to_base64(std::string(42, 'E')) + "\n"},
  };
  for (const auto& [name, text] : bad) {
    SCOPED_TRACE(name);
    auto refused = parse_public_key_file(text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("the update key is not a minisign public key: "));
  }
}

TEST(MinisignTest, TheCompiledInUpdateKeyIsAKey) {
  // A build configured with an unreadable key fails here instead of at its first update.
  auto key = decode_public_key(config::build_values::update_pubkey);
  EXPECT_TRUE(key.has_value()) << key.error();
}

TEST(MinisignTest, StreamedCheckMatchesTheWholeCheckForFilesOfEitherForm) {
  const auto key = TestKey::generate();
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "package";
  std::string content;
  for (int index = 0; index < 5000; ++index)
    content += "line " + std::to_string(index) + "\n";
  testing::write_file(file, content);
  for (const auto& form : kForms) {
    for (const bool changed : {false, true}) {
      SCOPED_TRACE(std::string(form.name) + (changed ? " changed" : " intact"));
      // The signature is made over the original content in both rounds; only the bytes given to
      // the checks change.
      auto signature = signature_of(key.sign(bytes_of(content), form.legacy));
      std::string given = content;
      // The text ends in "4999" and a line feed, so the third byte from the end turns that number
      // into "49#9". The change sits in the last piece, after a long matching run.
      if (changed)
        given[given.size() - 3] = '#';
      testing::write_file(file, given);
      SignatureCheck check(key_of(key), signature);
      const auto bytes = bytes_of(given);
      // The 48890 bytes go in as 62 pieces of 777 and a last one of 716, which the minimum keeps
      // inside the buffer.
      for (std::size_t at = 0; at < bytes.size(); at += 777)
        check.update(std::span(bytes).subspan(at, std::min<std::size_t>(777, bytes.size() - at)));
      // finish is given the file as well as the streamed bytes, so both must hold the same
      // content, as they do here.
      EXPECT_EQ(check.finish(file).has_value(), !changed);
      EXPECT_EQ(verify_file_signature(key_of(key), signature, file).has_value(), !changed);
    }
  }
}

TEST(MinisignTest, AnEmptyFileHasItsOwnSignature) {
  const auto key = TestKey::generate();
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "empty";
  testing::write_file(file, "");
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    // No bytes is still a message: the digest of empty input is an ordinary 64-byte value, and
    // Ed25519 can sign an empty message directly.
    const auto signature = signature_of(key.sign({}, form.legacy));
    EXPECT_TRUE(verify_file_signature(key_of(key), signature, file).has_value());
  }
}

#ifdef SCRIVAN_MINISIGN
// Signatures and keys of the minisign tool itself, of both forms.
TEST(MinisignTest, SignaturesOfTheMinisignToolVerify) {
  testing::TemporaryFolder folder;
  const auto dir = folder.path().string();
  // The -W option makes a key without a password, so the tool does not stop to ask for one.
  ASSERT_EQ(std::system(("'" SCRIVAN_MINISIGN "' -G -W -p " + dir + "/k.pub -s " + dir +
                         "/k.key >/dev/null")
                            .c_str()),
            0);
  const auto key = parse_public_key_file(testing::read_file(folder.path() / "k.pub"));
  ASSERT_TRUE(key.has_value()) << key.error();
  testing::write_file(folder.path() / "package", kMessage);
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string sign = "'" SCRIVAN_MINISIGN "' -S " + std::string(form.legacy ? "-l " : "") +
                             "-s " + dir + "/k.key -m " + dir + "/package >/dev/null";
    ASSERT_EQ(std::system(sign.c_str()), 0);
    // The tool writes its signature beside the package as plain text, so it is wrapped in Base64
    // here to suit decode_signature.
    const auto signature =
        decode_signature(testing::to_base64(testing::read_file(folder.path() / "package.minisig")));
    ASSERT_TRUE(signature.has_value()) << signature.error();
    EXPECT_EQ(signature->form, form.legacy ? SignatureForm::Legacy : SignatureForm::Prehashed);
    auto verified = verify_file_signature(*key, *signature, folder.path() / "package");
    EXPECT_TRUE(verified.has_value()) << verified.error();
    testing::write_file(folder.path() / "package", kMessage + " ");
    EXPECT_FALSE(verify_file_signature(*key, *signature, folder.path() / "package").has_value());
    // Without this the second round would sign the text with the added space, and writing that
    // same text again would then verify where a refusal is expected.
    testing::write_file(folder.path() / "package", kMessage);
  }
}
#endif

}  // namespace
}  // namespace scrivan::framework::detail
