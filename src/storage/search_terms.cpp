#include "clipboard/content_rules.hpp"
#include "storage/store.hpp"

namespace quorvelin::storage {
namespace {

// Length of the white-space character at `pos`, or 0 when there is none there.
std::size_t space_length_at(std::string_view text, std::size_t pos) {
  unsigned char lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : 0;
  if (length == 0 || pos + length > text.size()) return 0;
  char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1f) : (lead & 0x0f);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xc0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3f);
  }
  // Every white-space character lies below U+10000, so three bytes suffice; an overlong
  // form is not a white-space character.
  if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800)) return 0;
  return clipboard::is_unicode_space(code) ? length : 0;
}

std::string quote_piece(std::string_view piece) {
  std::string term = "\"";
  for (char c : piece) {
    if (c == '"') term.push_back('"');
    term.push_back(c);
  }
  term += "\"*";
  return term;
}

}  // namespace

std::vector<std::string> quote_search_terms(std::string_view text) {
  std::vector<std::string> terms;
  std::size_t piece_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t space = space_length_at(text, pos);
    if (space == 0) {
      ++pos;
      continue;
    }
    if (pos > piece_start)
      terms.push_back(quote_piece(text.substr(piece_start, pos - piece_start)));
    pos += space;
    piece_start = pos;
  }
  if (pos > piece_start) terms.push_back(quote_piece(text.substr(piece_start, pos - piece_start)));
  return terms;
}

}  // namespace quorvelin::storage
