#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelin::platform {

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The recognition languages of the user's locale in Tesseract's form, most preferred first
// ("por+eng"), or the empty text when the locale names none that we recognise in. The C and
// POSIX locales, and no locale variable at all, mean English. LANGUAGE (a colon-separated
// list) counts unless the locale itself is C or POSIX; the locale is LC_ALL, else
// LC_MESSAGES, else LANG.
std::string ocr_languages_from_locale(const EnvironmentLookup& lookup);

// The same from the process environment.
std::string ocr_languages_from_environment();

}  // namespace quorvelin::platform
