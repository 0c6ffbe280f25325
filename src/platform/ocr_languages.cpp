#include "platform/ocr_languages.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvelin::platform {
namespace {

// Locale language codes (ISO 639-1) and the names of Tesseract's trained data for them.
constexpr std::pair<std::string_view, std::string_view> kTesseractNames[] = {
    {"pt", "por"}, {"en", "eng"}, {"es", "spa"}, {"fr", "fra"}, {"de", "deu"},
    {"it", "ita"}, {"nl", "nld"}, {"pl", "pol"}, {"ru", "rus"}, {"uk", "ukr"},
    {"ja", "jpn"}, {"ko", "kor"}, {"tr", "tur"}, {"sv", "swe"}, {"cs", "ces"},
};

// "pt_BR.UTF-8@euro" -> "pt"
std::string_view language_part(std::string_view locale) {
  auto end = locale.find_first_of("_.@");
  return locale.substr(0, end);
}

// "C", "POSIX", "C.UTF-8", "C.utf8", "POSIX.UTF-8"...
bool is_c_locale(std::string_view locale) {
  auto language = language_part(locale);
  return language == "C" || language == "POSIX";
}

// The C locale's messages are untranslated English, and a process without any locale
// variable runs in it.
constexpr std::string_view kCLocaleLanguage = "eng";

std::string_view tesseract_name(std::string_view locale) {
  auto language = language_part(locale);
  if (language == "zh") {
    // Traditional script for Taiwan and Hong Kong, simplified elsewhere.
    return locale.find("TW") != std::string_view::npos ||
                   locale.find("HK") != std::string_view::npos
               ? "chi_tra"
               : "chi_sim";
  }
  for (const auto& [code, name] : kTesseractNames) {
    if (code == language) return name;
  }
  return {};
}

}  // namespace

std::string ocr_languages_from_locale(const EnvironmentLookup& lookup) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = lookup(name);
    if (value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  // As for messages, LANGUAGE does not count in the C locale.
  if (locale.empty() || is_c_locale(locale)) return std::string(kCLocaleLanguage);

  std::vector<std::string_view> wanted;
  auto language_list = lookup("LANGUAGE");
  std::string_view list = language_list && !language_list->empty()
                              ? std::string_view(*language_list)
                              : std::string_view(locale);
  while (!list.empty()) {
    auto colon = list.find(':');
    auto entry = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    auto name = tesseract_name(entry);
    if (name.empty()) continue;
    bool seen = false;
    for (auto known : wanted) seen = seen || known == name;
    if (!seen) wanted.push_back(name);
  }

  std::string joined;
  for (auto name : wanted) {
    if (!joined.empty()) joined += '+';
    joined += name;
  }
  return joined;
}

std::string ocr_languages_from_environment() {
  return ocr_languages_from_locale([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace quorvelin::platform
