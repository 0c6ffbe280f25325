/*
 * Sorts a text by substring tests on its trimmed form: an address first, then code, and plain text
 * when neither fits.
 */
#include "clipboard/item_kind.hpp"

#include <array>

#include "support/unicode_text.hpp"

namespace quorvelin::clipboard {
namespace {

constexpr std::array<std::string_view, 3> kUrlPrefixes = {"https://", "http://", "www."};

// Matched with case as written: "SELECT " marks code, "select " does not.
constexpr std::array<std::string_view, 8> kCodeMarkers = {
    "const ", "function ", "import ", "SELECT ", "def ", "class ", "=>", "{\n",
};

}  // namespace

std::string item_kind(std::string_view text) {
  std::string_view trimmed = trim_unicode_space(text);
  if (!contains_unicode_space(trimmed)) {
    for (std::string_view prefix : kUrlPrefixes) {
      if (trimmed.starts_with(prefix)) return "url";
    }
  }
  for (std::string_view marker : kCodeMarkers) {
    if (trimmed.find(marker) != std::string_view::npos) return "code";
  }
  return "text";
}

}  // namespace quorvelin::clipboard
