#include "storage/store.hpp"
#include "support/unicode_text.hpp"

namespace quorvelin::storage {
namespace {

// Length of the white-space character at `pos`, or 0 when there is none there.
std::size_t space_length_at(std::string_view text, std::size_t pos) {
  // An ill-formed sequence (an overlong form included) is not a white-space character.
  Utf8CodePoint point = decode_utf8_at(text, pos);
  return point.length != 0 && is_unicode_space(point.code) ? point.length : 0;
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

std::vector<std::string> search_pieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t piece_start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t space = space_length_at(text, pos);
    if (space == 0) {
      ++pos;
      continue;
    }
    if (pos > piece_start) pieces.emplace_back(text.substr(piece_start, pos - piece_start));
    pos += space;
    piece_start = pos;
  }
  if (pos > piece_start) pieces.emplace_back(text.substr(piece_start, pos - piece_start));
  return pieces;
}

std::vector<std::string> quote_search_terms(std::string_view text) {
  std::vector<std::string> terms;
  for (const auto& piece : search_pieces(text)) terms.push_back(quote_piece(piece));
  return terms;
}

}  // namespace quorvelin::storage
