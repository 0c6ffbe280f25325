#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "updates/update_source.hpp"

namespace quorvelin::updates {
namespace {

constexpr const char* kEmpty = "Configure uma pasta ou endereço HTTPS para buscar atualizações.";
constexpr const char* kInvalid = "Endereço de atualizações inválido.";
constexpr const char* kCredentials = "Use um endereço HTTPS sem credenciais ou fragmentos.";
constexpr const char* kHttps = "Para atualizações pela internet, use HTTPS.";
constexpr const char* kFullPath = "Informe o caminho completo da pasta de atualizações.";

TEST(UpdateSource, AcceptsHttpsAddressesAndAbsoluteFolders) {
  struct Case {
    const char* text;
    bool https;
    const char* kept;
  };
  const Case cases[] = {
      {"https://updates.example/latest.json", true, "https://updates.example/latest.json"},
      {"  HTTPS://Updates.Example:8443/a?b=c \t", true, "HTTPS://Updates.Example:8443/a?b=c"},
      {"https://@updates.example/", true, "https://@updates.example/"},
      {"/srv/updates", false, "/srv/updates"},
      {"\u00a0/srv/updates\u2003", false, "/srv/updates"},
  };
  for (const auto& c : cases) {
    const auto source = validate_update_source(c.text);
    ASSERT_TRUE(source) << c.text << ": " << source.error();
    if (c.https) {
      ASSERT_TRUE(std::holds_alternative<HttpsSource>(*source)) << c.text;
      EXPECT_EQ(std::get<HttpsSource>(*source).url, c.kept);
    } else {
      ASSERT_TRUE(std::holds_alternative<FolderSource>(*source)) << c.text;
      EXPECT_EQ(std::get<FolderSource>(*source).path, c.kept);
    }
  }
}

TEST(UpdateSource, RefusesEverythingElseWithItsSentence) {
  struct Case {
    const char* text;
    const char* sentence;
  };
  const Case cases[] = {
      {"", kEmpty},
      {" \t\u3000", kEmpty},
      {"https://", kInvalid},
      {"https://exa mple.com/", kInvalid},
      {"https://user@updates.example/", kCredentials},
      {"https://user:secret@updates.example/", kCredentials},
      {"https://:secret@updates.example/", kCredentials},
      {"https://updates.example/latest.json#top", kCredentials},
      {"https://updates.example/#", kCredentials},
      {"http://updates.example/latest.json", kHttps},
      {"ftp://updates.example/", kHttps},
      {"file:///srv/updates", kHttps},
      {"updates", kFullPath},
      {"C:updates", kFullPath},
      {"./updates", kFullPath},
  };
  for (const auto& c : cases) {
    const auto source = validate_update_source(c.text);
    ASSERT_FALSE(source) << c.text;
    EXPECT_EQ(source.error(), c.sentence) << c.text;
  }
}

}  // namespace
}  // namespace quorvelin::updates
