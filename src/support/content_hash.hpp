#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvelin {

// The items' hash keys, from SHA-256 digests. Both throw when the digest cannot be made.

// 64 lower-case hexadecimal digits of the SHA-256 of the text's bytes as copied.
std::string text_content_hash(std::string_view text);

// "image:" followed by the hexadecimal SHA-256 of the bytes (the image marker).
std::string content_hash(std::span<const std::uint8_t> bytes);

}  // namespace quorvelin
