#include "clipboard/content_rules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvelin::clipboard {
namespace {

TEST(LooksSensitive, DropsSecretsAndKeepsOrdinaryTexts) {
  const std::string paragraph = std::string(5000, 'x') + " ";
  const std::string key_body = "4fG7hJ2kL9mN3pQ8rS1t";  // 20 key characters
  const std::pair<std::string, bool> cases[] = {
      // The vendor key prefix, in the shape of a key at the start of a word.
      {"sk-" + key_body, true},
      {"sk-proj-Xy12_ab-CDef34GhIj5678kLmN", true},
      {"SK-ANT-API03-" + key_body, true},
      {"export CHAVE=sk-" + key_body + " && run", true},
      {"(sk-" + key_body + ")", true},
      {"linha um\nsk-" + key_body, true},
      {"risk-sk-not-it, but sk-" + key_body, true},  // a later occurrence counts
      {"sk-" + key_body.substr(0, 19), false},       // one key character short
      {"sk-" + key_body.substr(0, 10) + " " + key_body, false},
      {"ver a task-list do projeto", false},
      {"disk-usage", false},
      {"sk-SK", false},
      {"pt-BR, sk-SK, cs-CZ", false},
      {"risk-", false},
      {"desk-, mask- e flask-", false},
      {"pip install flask-sqlalchemy-migrations-extra", false},
      {"my_sk-" + key_body, false},     // inside a word
      {"\u00e9sk-" + key_body, false},  // after a letter that is not ASCII
      {"task-" + key_body, false},
      {"sk", false},
      // Payment, code-hosting and authorization markers, anywhere and in any capitalisation.
      {"sk_live_51HqLyjWDarjtT1zdp7dc", true},
      {"SK_LIVE_51Habc", true},
      {"chave Sk_Test_4eC39", true},
      {"GHP_16C7e42F292c6912E7710c838347Ae178B4a", true},
      {"ghp-not-it", false},
      {"Authorization: Bearer eyJhbGciOi", true},
      {"authorization: BEARER x", true},
      {"bearer", false},  // the scheme word needs its blank
      // Private keys of every common header; public keys and certificates are kept.
      {"-----BEGIN PRIVATE KEY-----\nMIIEvQ", true},
      {"-----Begin Private Key-----", true},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow", true},
      {"-----BEGIN EC PRIVATE KEY-----", true},
      {"-----BEGIN DSA PRIVATE KEY-----", true},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----", true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA", true},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF", true},
      {"-----BEGIN PUBLIC KEY-----\nMIIBIj", false},
      {"-----BEGIN RSA PUBLIC KEY-----", false},
      {"-----BEGIN CERTIFICATE-----\nMIIDdz", false},
      {"-----BEGIN PGP PUBLIC KEY BLOCK-----", false},
      {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIG8 ana@casa", false},
      {"guarde a private key num cofre", false},
      // Assignments.
      {"PASSWORD=hunter2", true},
      {"SENHA=1234", true},
      {"?Token=abc", true},
      {"API_KEY=zzz", true},
      {paragraph + "no meio password=x " + paragraph, true},
      {"my password is hunter2", false},
      {"password = spaced", false},
      {"", false},
      {"\u0130TOKEN=1", true},  // dotted capital I lowers to i and a combining dot
      {"API_KEY\u2000=x", false},
  };
  for (const auto& [text, sensitive] : cases) {
    EXPECT_EQ(looks_sensitive(text), sensitive) << text.substr(0, 60);
  }
}

TEST(LooksSensitive, LowerCasesByUnicodeRulesNotJustAscii) {
  // The Kelvin sign lowers to a plain k, so it cannot smuggle a key prefix past the filter.
  const std::string text = "S\u212a_LIVE_abc";
  EXPECT_TRUE(looks_sensitive(text));
  EXPECT_EQ(text, "S\u212a_LIVE_abc");                    // the input stays as it was
  EXPECT_TRUE(looks_sensitive("\u0391\u03a3 BEARER x"));  // a final sigma before the marker
  // Ill-formed UTF-8 around a marker does not hide it.
  EXPECT_TRUE(looks_sensitive("\xff\xfeTOKEN=\xc3"));
}

TEST(ContentHash, TextHashIsLowerHexSha256OfTheBytesAsCopied) {
  EXPECT_EQ(text_content_hash(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(text_content_hash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(text_content_hash("abc "), text_content_hash("abc"));  // not trimmed
  EXPECT_EQ(text_content_hash("abc"), text_content_hash(std::string("abc")));
}

TEST(ContentHash, ImageMarkerPrefixesTheDigest) {
  const std::vector<std::uint8_t> bytes = {'a', 'b', 'c'};
  EXPECT_EQ(content_hash(bytes),
            "image:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(content_hash({}).size(), 70u);
}

TEST(NewItemId, RandomVersionFourUuidsInLowerCaseHyphenatedForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    std::string id = new_item_id();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t pos = 0; pos < id.size(); ++pos) {
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
        EXPECT_EQ(id[pos], '-') << id;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[pos])) &&
                    !std::isupper(static_cast<unsigned char>(id[pos])))
            << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 500u);
}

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

TEST(UnicodeSpace, TrimAndTestFollowTheWhiteSpaceProperty) {
  for (char32_t c : {0x09u, 0x0au, 0x0bu, 0x0cu, 0x0du, 0x20u, 0x85u, 0xa0u, 0x1680u, 0x2000u,
                     0x2005u, 0x200au, 0x2028u, 0x2029u, 0x202fu, 0x205fu, 0x3000u}) {
    EXPECT_TRUE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x00u, 0x1cu, 0x200bu, 0x180eu, 0xfeffu, 0x41u, 0x200cu}) {
    EXPECT_FALSE(is_unicode_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  const std::pair<std::string, std::string> trims[] = {
      {" \t a b \n", "a b"},
      {"\u3000\u00a0núcleo\u2028\u0085", "núcleo"},
      {"   ", ""},
      {"", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},
      {"\xff  x  \xff", "\xff  x  \xff"},  // ill-formed bytes are not space
      {"x \xc2", "x \xc2"},
  };
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(trim_unicode_space(text), trimmed) << text;
}

}  // namespace
}  // namespace quorvelin::clipboard
