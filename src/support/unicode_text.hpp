#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvelin {

// One code point decoded from UTF-8; `length` 0 marks an ill-formed sequence (an
// overlong form, a surrogate, a stray continuation byte, a cut-off sequence).
struct Utf8CodePoint {
  char32_t code = 0;
  std::size_t length = 0;
};

Utf8CodePoint decode_utf8_at(std::string_view s, std::size_t pos);

// Start of the code point that ends just before `end` (at most four bytes back); `end` > 0.
std::size_t utf8_start_before(std::string_view s, std::size_t end);

// The Unicode White_Space property; what the search terms, the item kind, ignored-app
// lines and the settings texts trim or split on.
bool is_unicode_space(char32_t c);
bool contains_unicode_space(std::string_view utf8);
std::string_view trim_unicode_space(std::string_view utf8);

// Full default case mapping of the root locale: context rules such as the final sigma
// apply, no language-specific ones (a Turkish dotted I stays as Unicode maps it).
std::string lower_case_unicode(std::string_view utf8);

}  // namespace quorvelin
