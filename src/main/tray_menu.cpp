/*
 * Defines the tray's entries and carries out the chosen one. The two are linked only by the id
 * strings, so an id changed in the list must change in the handler too, or its entry does nothing.
 */
#include "main/tray_menu.hpp"

#include "clipboard/app_state.hpp"
#include "launcher/show_launcher.hpp"
#include "main/windows.hpp"
#include "main/wiring.hpp"
#include "storage/store.hpp"

namespace quorvelin {

std::vector<shell::MenuItem> tray_menu_items() {
  shell::MenuItem open{"open", "Abrir Quorvelin", true};
  shell::MenuItem pause{"pause", "Pausar / retomar captura", true};
  shell::MenuItem quit{"quit", "Sair", true};
  shell::MenuItem quick{"quick", "Colagem rápida · Ctrl+Shift+V", true};
  return {quick, open, pause, quit};
}

void toggle_pause_from_tray(shell::App& app) {
  auto& state = app.state<clipboard::AppState>();
  bool was_paused = state.paused.load();
  // When storing fails, the flag and the windows keep the old state. From running, "1" is stored,
  // the flag becomes true and the event carries true.
  if (!app.state<storage::Store>().set_setting("paused", was_paused ? "0" : "1")) return;
  state.paused.store(!was_paused);
  app.emit_all("pause-changed", !was_paused);
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == "quick") {
    launcher::show_launcher(quick_paste_of(app));
  } else if (id == "open") {
    show_main_window(app);
  } else if (id == "pause") {
    toggle_pause_from_tray(app);
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace quorvelin
