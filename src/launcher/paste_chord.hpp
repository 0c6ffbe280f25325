#pragma once

#include <optional>

#include "platform/desktop.hpp"

namespace quorvelin::launcher {

// The keys that paste into a window of this class: Shift+Insert for the terminal emulators
// known by their WM_CLASS (instance or class name, in any case), Ctrl+V for every other
// window, and for one without a class.
platform::PasteChord paste_chord_for(const std::optional<platform::WindowClass>& window_class);

}  // namespace quorvelin::launcher
