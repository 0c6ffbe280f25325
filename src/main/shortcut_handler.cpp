/*
 * Opens quick paste on the shortcut's press, gathering its state and callbacks anew each time.
 */
#include "main/shortcut_handler.hpp"

#include "launcher/show_launcher.hpp"
#include "main/wiring.hpp"

namespace quorvelin {

void on_global_shortcut(shell::App& app, const std::string& /*shortcut*/, bool pressed) {
  if (pressed) launcher::show_launcher(quick_paste_of(app));
}

}  // namespace quorvelin
