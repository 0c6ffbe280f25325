/*
 * Builds a test application with tasks on threads, fresh launcher and clipboard states and, when
 * asked, a window labelled "launcher".
 */
#include "quick_paste_app.hpp"

#include "clipboard/app_state.hpp"
#include "launcher/launcher_state.hpp"

namespace quorvelin::testing {

QuickPasteApp::QuickPasteApp(bool with_launcher) : TestApp({}, Tasks::on_threads) {
  arguments = {"quorvelin"};
  manage(std::make_shared<launcher::LauncherState>());
  manage(std::make_shared<clipboard::AppState>());
  if (with_launcher) use_x_window("launcher", "Quorvelin");
}

}  // namespace quorvelin::testing
