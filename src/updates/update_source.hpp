#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "support/result.hpp"

namespace quorvelin::updates {

struct HttpsSource {
  std::string url;  // the trimmed text as given
};
struct FolderSource {
  std::string path;
};
using UpdateSource = std::variant<HttpsSource, FolderSource>;

// An https address without credentials or fragment, or an absolute folder path; otherwise
// the sentence that says what is wrong.
Result<UpdateSource> validate_update_source(std::string_view text);

}  // namespace quorvelin::updates
