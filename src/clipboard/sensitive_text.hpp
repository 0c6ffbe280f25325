#pragma once

#include <string_view>

namespace quorvelin::clipboard {

// true when the text looks like a secret and must not be stored.
bool looks_sensitive(std::string_view text);

}  // namespace quorvelin::clipboard
