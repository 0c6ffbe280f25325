#pragma once

#include <optional>

#include "app_stand_in.hpp"
#include "platform/desktop.hpp"

namespace quorvelin::testing {

// The application handle that quick paste talks to: an empty LauncherState and
// clipboard::AppState, tasks on threads of their own, and (with_launcher) a real X window of
// this process titled "Quorvelin" playing "launcher", so that the program's own window can be in
// front.
class QuickPasteStandIn : public AppStandIn {
 public:
  explicit QuickPasteStandIn(bool with_launcher = true);

  std::optional<platform::WindowId> launcher_window() const { return x_window("launcher"); }
};

}  // namespace quorvelin::testing
