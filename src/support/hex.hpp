/*
 * Turns raw bytes into hexadecimal text by looking up each half of a byte, high half first: 0x4f
 * becomes "4f".
 */
#pragma once

#include <cstddef>
#include <string>

namespace quorvelin {

// Two lower-case hexadecimal digits per byte.
inline std::string lower_hex(const unsigned char* bytes, std::size_t size) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return hex;
}

}  // namespace quorvelin
