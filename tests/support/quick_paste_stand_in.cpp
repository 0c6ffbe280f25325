/*
 * Registers fresh launcher and clipboard states with the application double, then adds the
 * "launcher" window if the caller wants one.
 */
#include "quick_paste_stand_in.hpp"

#include "clipboard/app_state.hpp"
#include "launcher/launcher_state.hpp"

namespace quorvelin::testing {

QuickPasteStandIn::QuickPasteStandIn(bool with_launcher) : AppStandIn({}, Tasks::on_threads) {
  arguments = {"quorvelin"};
  manage(std::make_shared<launcher::LauncherState>());
  manage(std::make_shared<clipboard::AppState>());
  if (with_launcher) use_x_window("launcher", "Quorvelin");
}

}  // namespace quorvelin::testing
