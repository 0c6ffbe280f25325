#pragma once

#include <string>
#include <string_view>

namespace quorvelin::clipboard {

// "url", "code" or "text", decided on the text trimmed of Unicode white space.
std::string item_kind(std::string_view text);

}  // namespace quorvelin::clipboard
