#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvelin::clipboard {

// true when the text looks like a secret and must not be stored.
bool looks_sensitive(std::string_view text);

// 64 lower-case hexadecimal digits of the SHA-256 of the text's bytes as copied.
std::string text_content_hash(std::string_view text);

// "image:" followed by the hexadecimal SHA-256 of the bytes (the image marker).
std::string content_hash(std::span<const std::uint8_t> bytes);

// A random UUID of version 4, 36 characters, lower case, hyphenated.
std::string new_item_id();

// "url", "code" or "text", decided on the text trimmed of Unicode white space.
std::string item_kind(std::string_view text);

// Unicode White_Space helpers shared by the search terms, the kind and ignored-app lines.
bool is_unicode_space(char32_t c);
std::string_view trim_unicode_space(std::string_view utf8);

}  // namespace quorvelin::clipboard
