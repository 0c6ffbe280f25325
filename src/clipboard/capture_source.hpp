#pragma once

#include <cstddef>
#include <string>

namespace quorvelin::platform {
class Desktop;
}

namespace quorvelin::clipboard {

// The application in front when the clipboard changed.
struct CaptureSource {
  std::string app;    // executable name without its extension; empty when unknown
  std::string title;  // window title; empty when there is none
};

inline constexpr std::size_t kMaxTitleUtf16Units = 1023;

// Empty parts wherever the window, its title or its process cannot be read (also without
// a desktop connection).
CaptureSource read_capture_source(platform::Desktop* desktop);

}  // namespace quorvelin::clipboard
