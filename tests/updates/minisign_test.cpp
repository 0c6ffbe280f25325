/*
 * Checks the decoding of public keys and the verifying of signatures against two sources: a signer
 * in the test code, which can also make wrong signatures on purpose, and the minisign command
 * itself. The fixture's tests share one signer, the key decoded from it and one block of data. The
 * last test stands apart from the fixture and needs minisign to be installed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "minisign_signer.hpp"
#include "temp_folder.hpp"
#include "updates/minisign.hpp"

namespace quorvelin::updates {
namespace {

using testing::MinisignSigner;
using testing::to_base64;

// Only a view: the text must live as long as the span is used. A temporary such as data + "x"
// lasts until the end of the full expression, which is enough for a call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Minisign : public ::testing::Test {
 protected:
  MinisignSigner signer_;
  // Decoded from signer_, which must therefore stay declared above it.
  MinisignKey key_ = *decode_public_key_file(signer_.public_key_file_base64());
  std::string data_ = std::string(100'000, 'x') + "installer";
};

TEST_F(Minisign, AcceptsBothFormsMadeWithOurKey) {
  // The prehashed form signs a BLAKE2b hash of the data, the legacy form the data itself; both
  // must verify with the same key.
  for (auto form : {MinisignSigner::Form::prehashed, MinisignSigner::Form::legacy}) {
    MinisignSigner::Options options;
    options.form = form;
    EXPECT_TRUE(minisign_verify(bytes_of(data_), signer_.signature_base64(data_, options), key_));
  }
}

// Most cases spoil one property of a signature over the right data, so that each check has to
// refuse on its own.
TEST_F(Minisign, RefusesEverySignatureThatDoesNotProveTheData) {
  MinisignSigner::Options wrong_id;
  wrong_id.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  MinisignSigner::Options tampered_comment;
  // In the minisign format a second signature covers the trusted comment, so a change there must
  // be refused although the data is intact.
  tampered_comment.written_comment = "timestamp:1766300000\tfile:other";
  MinisignSigner::Options unknown_algorithm;
  unknown_algorithm.algorithm = "Eb";
  MinisignSigner::Options legacy_as_prehashed;  // a legacy signature labelled "ED"
  legacy_as_prehashed.form = MinisignSigner::Form::legacy;
  legacy_as_prehashed.algorithm = "ED";
  MinisignSigner other;

  struct Case {
    const char* what;
    std::string signature;
  };
  // The plain text of a good signature file. The verifier takes the Base64 of that text, so the
  // text as it stands must fail.
  const std::string good_file = signer_.signature_file(data_);
  const Case cases[] = {
      {"other data", signer_.signature_base64(data_ + "!")},
      {"another key id", signer_.signature_base64(data_, wrong_id)},
      {"tampered trusted comment", signer_.signature_base64(data_, tampered_comment)},
      {"unknown algorithm", signer_.signature_base64(data_, unknown_algorithm)},
      {"legacy signature labelled prehashed", signer_.signature_base64(data_, legacy_as_prehashed)},
      {"signed with another key", other.signature_base64(data_)},
      {"not Base64", "%%%"},
      {"the file itself, not its Base64", good_file},
      {"two lines only", to_base64(good_file.substr(0, good_file.find("trusted comment")))},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(minisign_verify(bytes_of(data_), c.signature, key_)) << c.what;
  }
}

TEST_F(Minisign, PublicKeyFileMustDecode) {
  EXPECT_TRUE(decode_public_key_file(signer_.public_key_file_base64()));
  // The key line without the comment line that belongs above it.
  const std::string key_line_only =
      to_base64("RWRVwDTDpxqQvlb9aRzd1PXqx+ZAMEsYoFohgC6lSSAv8LxE8x8Va7Yh\n");
  // The last text is valid Base64 but too short: 2 + 8 + 5 = 15 bytes, where a minisign key has 2
  // + 8 + 32 = 42.
  for (const std::string& text :
       {std::string(), std::string("???"), key_line_only,
        to_base64("untrusted comment: k\nnot-base64!\n"),
        to_base64("untrusted comment: k\n" + to_base64("Ed12345678short") + "\n")}) {
    EXPECT_FALSE(decode_public_key_file(text)) << text;
  }
}

// Signatures made by the minisign tool itself, in its default (prehashed) and legacy forms.
TEST(MinisignTool, SignaturesOfTheToolVerify) {
  const testing::TempFolder folder;
  const auto path = [&](const char* name) { return folder.file(name); };
  { std::ofstream(path("installer")) << "installer bytes\n"; }
  // -W makes a key without a password, so that neither this command nor the signing below stops to
  // ask for one.
  ASSERT_EQ(std::system(("minisign -G -W -f -p " + path("key.pub") + " -s " + path("key.sec") +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  const auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The tool writes plain text, while the decoder takes the Base64 of the whole file.
  const auto key = decode_public_key_file(to_base64(read(path("key.pub"))));
  ASSERT_TRUE(key);
  const std::string data = read(path("installer"));
  for (const std::string flag : {"", "-l"}) {
    // Both rounds write the same signature file. Going on after a failed second run would test the
    // signature of the first round again.
    ASSERT_EQ(
        std::system(("minisign -S " + flag + " -s " + path("key.sec") + " -m " + path("installer") +
                     " -x " + path("installer.minisig") + " -t 'release 1.0.0' >/dev/null 2>&1")
                        .c_str()),
        0);
    const std::string signature = to_base64(read(path("installer.minisig")));
    EXPECT_TRUE(minisign_verify(bytes_of(data), signature, *key)) << "flag " << flag;
    // One byte more must break the signature, which shows that the success above depends on the
    // data.
    EXPECT_FALSE(minisign_verify(bytes_of(data + "x"), signature, *key)) << "flag " << flag;
  }
}

}  // namespace
}  // namespace quorvelin::updates
