/*
 * Makes a random version 4 UUID from 16 bytes of OpenSSL's generator, and throws when that fails
 * instead of returning an id.
 */
#include "support/uuid.hpp"

#include <openssl/rand.h>

#include <stdexcept>

#include "support/hex.hpp"

namespace quorvelin {

std::string random_uuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("system random source unavailable");
  }
  // The masks keep the random bits around the fixed ones: 0xff becomes 0x4f here and 0xbf in byte
  // 8.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // variant 10
  std::string hex = lower_hex(bytes, sizeof bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace quorvelin
