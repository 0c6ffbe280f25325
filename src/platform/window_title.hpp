#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvelin::platform {

// How the bytes of a title property are encoded.
enum class TitleEncoding { utf8, latin1 };

// The title as UTF-8: ill-formed UTF-8 becomes U+FFFD, the text ends at its first NUL, and
// it is cut after max_utf16_units UTF-16 units; a character that would need both units of a
// surrogate pair where only one is left becomes U+FFFD (one unit).
std::string title_text(std::string_view bytes, TitleEncoding encoding, std::size_t max_utf16_units);

}  // namespace quorvelin::platform
