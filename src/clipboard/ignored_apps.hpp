#pragma once

#include <string_view>

namespace quorvelin::clipboard {

// Password managers and the program itself, matched as fragments of the lower-cased name.
inline constexpr std::string_view kBuiltinIgnoredApps[] = {"1password", "bitwarden", "keepass",
                                                           "quorvelin"};

// true when the executable name (without extension) holds a built-in fragment, whatever its
// capitalisation.
bool is_builtin_ignored(std::string_view source_app);

// true when a line of the setting `ignored_apps` names the executable, ignoring ASCII case
// and the blanks around the line. An empty name never matches.
bool is_ignored_by_setting(std::string_view source_app, std::string_view ignored_apps);

}  // namespace quorvelin::clipboard
