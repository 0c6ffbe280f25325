/*
 * Makes SHA-256 keys through OpenSSL, written out by lower_hex. The prefix on the image form keeps
 * a text and an image with equal bytes from sharing a key.
 */
#include "support/content_hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "support/hex.hpp"

namespace quorvelin {
namespace {

std::string sha256_hex(const void* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Insisting on 32 bytes keeps each digest at 64 digits.
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    throw std::runtime_error("SHA-256 unavailable");
  }
  return lower_hex(digest, length);
}

}  // namespace

std::string text_content_hash(std::string_view text) {
  return sha256_hex(text.data(), text.size());
}

std::string content_hash(std::span<const std::uint8_t> bytes) {
  return "image:" + sha256_hex(bytes.data(), bytes.size());
}

}  // namespace quorvelin
