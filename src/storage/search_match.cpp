/*
 * Decides in memory whether one row's three texts satisfy a prefix-phrase search, with an FTS5
 * tokenizer obtained through the SQLite connection. create() builds the tokenizer and turns each
 * search piece into a token list; matches() then tokenizes the columns the same way and looks for
 * those lists in them. The token and found buffers are members reused from row to row, so one
 * matcher cannot serve two threads at once.
 */
#include "storage/search_match.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace quorvelin::storage {

// The tokenizer of the `search` table as its schema names it; the index was built with it.
struct SearchMatcher::Tokenizer {
  fts5_tokenizer methods{};
  Fts5Tokenizer* instance = nullptr;
  ~Tokenizer() {
    if (instance) methods.xDelete(instance);
  }
};

namespace {

// FTS5 keeps at most this many bytes of a token, in the index and in a query alike.
constexpr int kMaxTokenBytes = 32'768;

fts5_api* fts5_of(Connection& connection) {
  fts5_api* api = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(connection.handle(), "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return nullptr;
  }
  Statement statement(raw);
  // FTS5 hands over its API by writing through this pointer during the step; it accepts the
  // pointer only under this exact type name, and otherwise api stays null.
  sqlite3_bind_pointer(raw, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  if (statement.step() != SQLITE_ROW) return nullptr;
  return api;
}

// Each token's bytes, in order, the position in a text being the index in the list.
int collect_token(void* context, int /*flags*/, const char* token, int length, int /*start*/,
                  int /*end*/) {
  // unicode61 gives one token a position and no synonyms, so the flags say nothing here.
  auto& tokens = *static_cast<std::vector<std::string>*>(context);
  tokens.emplace_back(token, static_cast<std::size_t>(std::min(length, kMaxTokenBytes)));
  return SQLITE_OK;
}

// The phrase must not be empty, or last would wrap around; create() turns such phrases away. For
// the phrase {new, yo} and the text {a, new, york}, position 0 fails on "a" and position 1
// matches, since "york" starts with "yo".
bool phrase_occurs(const std::vector<std::string>& phrase, const std::vector<std::string>& text) {
  if (text.size() < phrase.size()) return false;
  const std::size_t last = phrase.size() - 1;
  for (std::size_t at = 0; at + phrase.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < last && same; ++k) same = text[at + k] == phrase[k];
    if (same && text[at + last].starts_with(phrase[last])) return true;
  }
  return false;
}

}  // namespace

std::optional<SearchMatcher> SearchMatcher::create(Connection& connection,
                                                   const std::vector<std::string>& pieces) {
  fts5_api* api = fts5_of(connection);
  if (!api || pieces.empty()) return std::nullopt;
  SearchMatcher matcher;
  auto tokenizer = std::make_unique<Tokenizer>();
  void* user_data = nullptr;
  if (api->xFindTokenizer(api, "unicode61", &user_data, &tokenizer->methods) != SQLITE_OK) {
    return std::nullopt;
  }
  const char* arguments[] = {"remove_diacritics", "2"};
  if (tokenizer->methods.xCreate(user_data, arguments, 2, &tokenizer->instance) != SQLITE_OK) {
    // Cleared so that the destructor does not pass xDelete an instance that was never properly
    // created.
    tokenizer->instance = nullptr;
    return std::nullopt;
  }
  // From here the matcher owns the tokenizer, so the early return below frees it through the
  // matcher's destructor.
  matcher.tokenizer_ = tokenizer.release();
  for (const auto& piece : pieces) {
    std::vector<std::string> phrase;
    if (!matcher.tokenize(piece, phrase) || phrase.empty()) return std::nullopt;
    matcher.phrases_.push_back(std::move(phrase));
  }
  matcher.found_.resize(matcher.phrases_.size());
  return matcher;
}

SearchMatcher::SearchMatcher(SearchMatcher&& other) noexcept
    : tokenizer_(std::exchange(other.tokenizer_, nullptr)),
      phrases_(std::move(other.phrases_)),
      column_tokens_(std::move(other.column_tokens_)),
      found_(std::move(other.found_)) {}

SearchMatcher::~SearchMatcher() {
  delete tokenizer_;
}

std::size_t SearchMatcher::shortest_prefix() const {
  std::size_t shortest = SIZE_MAX;
  for (const auto& phrase : phrases_) {
    std::size_t characters = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, so "é", stored as C3 A9, adds 1 and
    // not 2.
    for (char c : phrase.back()) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    shortest = std::min(shortest, characters);
  }
  return shortest;
}

std::string SearchMatcher::whole_first_token() const {
  std::string term = "\"";
  for (char c : phrases_.front().front()) {
    if (c == '"') term.push_back('"');
    term.push_back(c);
  }
  return term + "\"";
}

bool SearchMatcher::tokenize(std::string_view text, std::vector<std::string>& tokens) {
  tokens.clear();
  if (text.empty()) return true;
  return tokenizer_->methods.xTokenize(tokenizer_->instance, &tokens, FTS5_TOKENIZE_DOCUMENT,
                                       text.data(), static_cast<int>(text.size()),
                                       collect_token) == SQLITE_OK;
}

std::optional<bool> SearchMatcher::matches(std::string_view content, std::string_view source_app,
                                           std::string_view source_title) {
  std::fill(found_.begin(), found_.end(), false);
  std::size_t left = phrases_.size();
  // Each column is tokenized by itself, so a phrase cannot run from one into the next, yet
  // different pieces may be found in different columns.
  for (std::string_view text : {content, source_app, source_title}) {
    if (!tokenize(text, column_tokens_)) return std::nullopt;
    for (std::size_t i = 0; i < phrases_.size(); ++i) {
      if (!found_[i] && phrase_occurs(phrases_[i], column_tokens_)) {
        found_[i] = true;
        if (--left == 0) return true;
      }
    }
  }
  return false;
}

}  // namespace quorvelin::storage
