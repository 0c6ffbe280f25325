#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection.hpp"

namespace quorvelin::storage {

// Tells of one item's three indexed texts whether the search's MATCH expression would find
// it, without asking the index: each piece of the search text is tokenized by the search
// table's own tokenizer, as the MATCH parses the quoted term, and every piece must occur in
// one of the texts as a phrase whose last token is a prefix. With the index up to date this
// is the index's answer for that row, and it costs a row's tokenizing; the index instead
// merges the rows of every word that a short prefix covers before it gives the first one.
class SearchMatcher {
 public:
  // none when the tokenizer cannot be had, or when a piece holds no token (such a phrase
  // matches nothing; the index answers that at once).
  static std::optional<SearchMatcher> create(Connection& connection,
                                             const std::vector<std::string>& pieces);
  SearchMatcher(SearchMatcher&& other) noexcept;
  SearchMatcher& operator=(SearchMatcher&&) = delete;
  SearchMatcher(const SearchMatcher&) = delete;
  ~SearchMatcher();

  // Characters in the shortest last token of the pieces: the prefix that covers the most
  // words.
  std::size_t shortest_prefix() const;

  // A MATCH expression for the first token of the first piece as a whole word: one cheap
  // look-up in the index, to learn whether the index answers at all.
  std::string whole_first_token() const;

  // none when the tokenizer fails.
  std::optional<bool> matches(std::string_view content, std::string_view source_app,
                              std::string_view source_title);

 private:
  struct Tokenizer;
  SearchMatcher() = default;
  bool tokenize(std::string_view text, std::vector<std::string>& tokens);
  Tokenizer* tokenizer_ = nullptr;
  std::vector<std::vector<std::string>> phrases_;  // one per piece, its last token a prefix
  std::vector<std::string> column_tokens_;
  std::vector<bool> found_;
};

}  // namespace quorvelin::storage
