#include "clipboard/sensitive_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
      // Tokens of fixed formats: their prefix where a word begins, then a key's worth of key
      // characters.
      {"github_pat_11ABCDE2Y0aBcDeFgHiJkL_mNoPqRsTuVwXyZ0123456789aBcDeFgHiJkLmNoPqRsTuVwXyZ01",
       true},
      {"gho_16C7e42F292c6912E7710c838347Ae178B4a", true},
      {"GITHUB_TOKEN: ghu_" + key_body, true},
      {"token ghs_" + key_body + "\n", true},
      {"\"ghr_" + key_body + "\"", true},
      {"glpat-" + key_body, true},
      {"git clone https://oauth2:glpat-xR4mT9qLw2ZyB7nK3dF1@gitlab.example/x.git", true},
      {"xoxb-2048123456-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx", true},
      {"xoxp-123456789012-123456789012-123456789012-abcdef0123456789", true},
      {"XOXA-2-" + key_body, true},
      {"xoxr-" + key_body, true},
      {"slack xoxs-" + key_body, true},
      {"glpat-" + key_body.substr(0, 19), false},  // one key character short
      {"gho_" + key_body.substr(0, 19), false},
      {"my_github_pat_" + key_body, false},  // inside a word
      {"xghs_" + key_body, false},
      {"xoxo-" + key_body, false},  // not a token prefix
      {"gh_" + key_body, false},
      {"o prefixo github_pat_ e o glpat- do GitLab", false},
      {"gho_tabela, ghu_x, ghs_, ghr_release", false},
      {"xoxb- xoxp- xoxa- xoxr- xoxs-", false},
      // An AWS access key id: the prefix and 16 upper-case letters or digits, as copied.
      {"AKIAIOSFODNN7EXAMPLE", true},
      {"aws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = x", true},
      {"[AKIA2E0A8F3B244C9986]", true},
      {"AKIAIOSFODNN7EXAMPL", false},   // one character short
      {"akiaiosfodnn7example", false},  // key ids are upper case
      {"AKIAiosfodnn7EXAMPLE", false},
      {"XAKIAIOSFODNN7EXAMPLE", false},  // inside a word
      {"AKIA IOSFODNN7EXAMPLE", false},
      {"AKIA", false},
      // A PuTTY private key file: its first line names the format, a version and a colon.
      {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: eddsa-key-20250101\n"
       "Public-Lines: 2\nAAAAC3NzaC1lZDI1NTE5AAAAIG8\nPrivate-Lines: 1\nAAAAIB",
       true},
      {"PuTTY-User-Key-File-2: ssh-rsa", true},
      {"putty-user-key-file-3:ssh-ed25519", true},
      {"o formato PuTTY-User-Key-File-3 guarda a chave privada", false},
      {"PuTTY-User-Key-File-: ssh-rsa", false},
      {"PuTTY-User-Key-File-3 : ssh-rsa", false},
      {"xPuTTY-User-Key-File-3: ssh-rsa", false},
      {"PuTTY-User-Key-File-", false},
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
      {"password: hunter2", false},
      {"senha = 1234, senha: 1234", false},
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

}  // namespace
}  // namespace quorvelin::clipboard
