/*
 * Turns the freshly created shell application into the running program. The steps are ordered by
 * dependence: the store is opened first, the shared states are registered before the steps and
 * handlers that look them up, and the background threads start near the end. A failing step
 * returns its error at once and leaves the later ones undone, except for the first-run
 * registration, which reports nothing.
 */
#include "main/setup.hpp"

#include <system_error>

#include "app_icons.hpp"
#include "clipboard/app_state.hpp"
#include "clipboard/clipboard_listener.hpp"
#include "clipboard/ocr_queue.hpp"
#include "clipboard/ocr_worker.hpp"
#include "launcher/foreground_tracker.hpp"
#include "launcher/launcher_state.hpp"
#include "main/start_with_login.hpp"
#include "main/tray_menu.hpp"
#include "main/windows.hpp"
#include "metrics/heartbeat.hpp"
#include "metrics/metrics_state.hpp"
#include "platform/codecs/png_codec.hpp"
#include "platform/ocr_engine.hpp"
#include "quorvelin_build_info.hpp"
#include "retention/automatic_cleanup.hpp"
#include "retention/retention_actions.hpp"
#include "retention/retention_state.hpp"
#include "shell/data_folders.hpp"
#include "storage/store.hpp"
#include "updates/update_state.hpp"

namespace quorvelin {

namespace {

// Accepts only a square of exactly the given side: with side 128, an image of 128 by 64 is refused
// like a corrupt one. The last argument only words the error.
Result<platform::RgbaImage> builtin_icon(std::span<const std::uint8_t> png, std::uint32_t side,
                                         const char* what) {
  auto image = platform::decode_png(png, platform::ImageLimits{});
  if (!image || image->width != side || image->height != side) {
    return fail(std::string("the built-in ") + what + " icon could not be decoded");
  }
  return std::move(*image);
}

// The updater and the heartbeat with the program's built-in endpoints, key and version.
updates::UpdaterSettings builtin_updater_settings() {
  updates::UpdaterSettings settings;
  settings.endpoint = std::string(build::kUpdateEndpoint);
  settings.public_key = std::string(build::kUpdatePublicKey);
  settings.version = std::string(build::kVersion);
  return settings;
}

// Only the endpoint and the version are set; the timeouts, the clock and the certificate file keep
// the defaults of HeartbeatSettings.
metrics::HeartbeatSettings builtin_heartbeat_settings() {
  metrics::HeartbeatSettings settings;
  settings.endpoint = std::string(build::kHeartbeatEndpoint);
  settings.version = std::string(build::kVersion);
  return settings;
}

}  // namespace

// The mark is stored only after the entry was written. Once it is there, later starts leave
// autostart alone, so a user who switches it off does not find it on again.
void register_first_run_startup(storage::Store& store) {
  if (!is_installed_copy()) return;
  if (!store.get_setting("startup_initialized").empty()) return;
  if (!set_autostart(true)) return;
  (void)store.set_setting("startup_initialized", "1");
}

Result<void> setup_app(shell::App& app) {
  auto folder = app.app_data_dir();
  if (!folder) return fail(folder.error());
  // Must come before the open, as the database file goes into this folder.
  if (auto created = shell::create_private_folders(*folder); !created) return created;

  auto opened = storage::Store::open((*folder / "quorvelin.db").string());
  if (!opened) return fail(opened.error());
  std::shared_ptr<storage::Store> store(std::move(*opened));

  // Only the exact text "1", as the tray toggle stores it, starts the program paused.
  bool paused = store->get_setting("paused") == "1";
  // Registered early because setup_floating_window below looks the store up through the
  // application.
  app.manage(store);

  register_first_run_startup(*store);

  app.manage(std::make_shared<updates::UpdateState>(builtin_updater_settings()));
  auto retention_state = std::make_shared<retention::RetentionState>(retention::system_clock());
  app.manage(retention_state);
  auto metrics_state = std::make_shared<metrics::MetricsState>(builtin_heartbeat_settings());
  app.manage(metrics_state);
  auto launcher_state = std::make_shared<launcher::LauncherState>();
  app.manage(launcher_state);
  auto capture = std::make_shared<clipboard::AppState>();
  // Set before the worker and the listener get the state, so that neither can see an unpaused flag
  // after a start in pause.
  capture->paused = paused;
  app.manage(capture);

  auto window_icon = builtin_icon(icons::window_icon_png(), 128, "window");
  if (!window_icon) return fail(window_icon.error());
  for (const auto& label : app.window_labels()) {
    if (!app.set_icon(label, *window_icon)) {
      return fail("the icon of the window " + label + " could not be set");
    }
  }

  // Its handler needs the launcher and capture states, so both are registered above.
  if (auto shortcut = app.register_shortcut("Ctrl+Shift+V"); !shortcut) return shortcut;

  if (auto floating = setup_floating_window(app); !floating) return floating;

  // The threads started from here on get plain references. The local shared pointers end with this
  // function, so it is the application's shares that must keep the states alive.
  launcher::start_foreground_tracker(*launcher_state);

  auto tray_icon = builtin_icon(icons::tray_icon_png(), 32, "tray");
  if (!tray_icon) return fail(tray_icon.error());
  if (auto tray = app.create_tray(*tray_icon, kTrayTooltip, tray_menu_items(), on_tray_menu_event);
      !tray) {
    return tray;
  }

  // The queue lives as long as the process, as the two threads that share it do.
  auto* ocr_queue = new clipboard::OcrQueue();
  // A thread that cannot be created throws std::system_error, which becomes an ordinary set-up
  // failure here. The worker starts before the listener, so the queue already has its consumer
  // when the listener receives it.
  try {
    clipboard::start_ocr_worker(*ocr_queue, platform::make_tesseract_engine(), *store, *capture,
                                app);
    clipboard::start_clipboard_listener(*store, *capture, app, ocr_queue);
  } catch (const std::system_error& error) {
    return fail(std::string("a background thread could not be started: ") + error.what());
  }
  if (auto cleanup = retention::start_automatic_cleanup(app, *store, *retention_state,
                                                        retention::kAutomaticCleanupInterval);
      !cleanup) {
    return cleanup;
  }
  if (auto heartbeat = metrics::start_heartbeat(*metrics_state, *store); !heartbeat)
    return heartbeat;

  // Comes last, so the window appears only when every required step has succeeded. A start from
  // the autostart entry carries the argument and stays in the tray.
  if (!has_background_arg(app.args())) show_main_window(app);
  return success();
}

}  // namespace quorvelin
