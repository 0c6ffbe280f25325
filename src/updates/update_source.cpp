#include "updates/update_source.hpp"

#include <curl/curl.h>

#include <filesystem>
#include <string>

#include "support/unicode_text.hpp"

namespace quorvelin::updates {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

enum class Parsed { invalid, with_credentials_or_fragment, fine };

Parsed parse_https(const std::string& text) {
  CURLU* url = curl_url();
  if (!url) return Parsed::invalid;
  Parsed outcome = Parsed::invalid;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    outcome = Parsed::fine;
    char* part = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &part, 0) != CURLUE_OK || !part || !*part) {
      outcome = Parsed::with_credentials_or_fragment;
    }
    curl_free(part);
    part = nullptr;
    if (curl_url_get(url, CURLUPART_USER, &part, 0) == CURLUE_OK && part && *part) {
      outcome = Parsed::with_credentials_or_fragment;
    }
    curl_free(part);
    part = nullptr;
    if (curl_url_get(url, CURLUPART_PASSWORD, &part, 0) == CURLUE_OK && part && *part) {
      outcome = Parsed::with_credentials_or_fragment;
    }
    curl_free(part);
    // Any "#" starts a fragment, an empty one included.
    if (text.find('#') != std::string::npos) outcome = Parsed::with_credentials_or_fragment;
  }
  curl_url_cleanup(url);
  return outcome;
}

}  // namespace

Result<UpdateSource> validate_update_source(std::string_view text) {
  const std::string trimmed(trim_unicode_space(text));
  if (trimmed.empty())
    return fail("Configure uma pasta ou endereço HTTPS para buscar atualizações.");
  if (ascii_lower(trimmed).starts_with("https://")) {
    switch (parse_https(trimmed)) {
      case Parsed::invalid:
        return fail("Endereço de atualizações inválido.");
      case Parsed::with_credentials_or_fragment:
        return fail("Use um endereço HTTPS sem credenciais ou fragmentos.");
      case Parsed::fine:
        return UpdateSource{HttpsSource{trimmed}};
    }
  }
  if (trimmed.find("://") != std::string::npos) {
    return fail("Para atualizações pela internet, use HTTPS.");
  }
  if (std::filesystem::path(trimmed).is_absolute()) return UpdateSource{FolderSource{trimmed}};
  return fail("Informe o caminho completo da pasta de atualizações.");
}

}  // namespace quorvelin::updates
