#pragma once

#include "eventually.hpp"
#include "platform/desktop.hpp"

namespace quorvelin::testing {

// Polls until the window manager has made the window the active one; false on time-out.
inline bool becomes_active(platform::Desktop& desktop, platform::WindowId window) {
  return eventually([&] { return desktop.active_window() == window; });
}

}  // namespace quorvelin::testing
