/*
 * Compares the text and image hashes with known SHA-256 digests, so a change of algorithm, letter
 * case or prefix fails here.
 */
#include "support/content_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvelin {
namespace {

TEST(ContentHash, TextHashIsLowerHexSha256OfTheBytesAsCopied) {
  EXPECT_EQ(text_content_hash(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(text_content_hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(text_content_hash("abc "), text_content_hash("abc"));  // not trimmed
  EXPECT_EQ(text_content_hash("abc"), text_content_hash(std::string("abc")));
}

TEST(ContentHash, ImageMarkerPrefixesTheDigest) {
  // The same three bytes as the text case, so the digests match and only the marker differs.
  const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
  EXPECT_EQ(content_hash(bytes),
            "image:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 6 characters of "image:" plus 64 hexadecimal digits.
  EXPECT_EQ(content_hash({}).size(), 70u);
}

}  // namespace
}  // namespace quorvelin
