#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvelin::platform {

// UTF-8 with every ill-formed sequence (each maximal ill-formed part) replaced by U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

// ISO 8859-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// UTF-8 as ISO 8859-1; none when a character lies outside it.
std::optional<std::string> utf8_to_latin1(std::string_view utf8);

// The text before its first NUL (the whole text when it has none).
std::string cut_at_nul(std::string text);

}  // namespace quorvelin::platform
