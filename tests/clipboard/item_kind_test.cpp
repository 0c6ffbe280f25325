/*
 * Pins how a copied text is labelled "url", "code" or "text", through one table of inputs and
 * expected labels. Blanks around the text are dropped first, Unicode ones included; a blank left
 * inside rules out a url, and code markers are tried after that.
 */
#include "clipboard/item_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvelin::clipboard {
namespace {

TEST(ItemKind, UrlCodeOrTextDecidedOnTheTrimmedText) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://exemplo.com.br/a?b=c", "url"},
      {"http://x", "url"},
      {"www.exemplo.com", "url"},
      {"  \n https://exemplo.com \r\n\u3000", "url"},
      {"\u00a0www.x.org\u2029", "url"},
      {"https://exemplo.com/ com espaço", "text"},
      {"https://a\u00a0b", "text"},
      {"HTTPS://EXEMPLO.COM", "text"},
      {"Www.x.org", "text"},
      {"www", "text"},
      {"www.", "url"},
      {"ftp://x", "text"},
      {"const x = 1;", "code"},
      {"export function f() {}", "code"},
      {"import os", "code"},
      {"SELECT * FROM t", "code"},
      {"select * from t", "text"},
      {"def f(): pass", "code"},
      {"a class b", "code"},
      {"Class action", "text"},
      {"(x) => x * 2", "code"},
      {"if (x) {\n}", "code"},
      {"if (x) {\r\n}", "text"},
      {"https://x.org/=>", "url"},   // url wins over a code marker
      {"www.x.org {\nfoo", "code"},  // a line break: no url, then the brace marker
      {"texto comum", "text"},
      {"", "text"},
      {"   ", "text"},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(item_kind(text), kind) << text;
}

}  // namespace
}  // namespace quorvelin::clipboard
