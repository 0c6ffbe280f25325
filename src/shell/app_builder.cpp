#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <optional>

#include "shell/app.hpp"
#include "shell/data_folders.hpp"
#include "shell/instance_lock.hpp"
#include "shell/shell_app.hpp"
#include "shell/start_failure_dialog.hpp"
#include "support/log.hpp"

namespace quorvelin::shell {

AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler) {
  second_instance_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::global_shortcut(ShortcutHandler handler) {
  shortcut_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_events_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup_failure_on_screen() {
  setup_failure_on_screen_ = true;
  return *this;
}

namespace {

constexpr const char* kInstanceLockFile = "quorvelin.lock";
// The exit code of a launch that ended without running: set-up failed, or another instance
// runs where this launch cannot reach it.
constexpr int kRefusedExit = 1;

struct Running {
  ShellApp* app = nullptr;
  std::optional<std::string> setup_failure;
};

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* running = static_cast<Running*>(data);
  // The primary's own launch also arrives here; only other launches are forwarded.
  if (!g_application_command_line_get_is_remote(command_line) || !running->app) return 0;
  // GLib calls this from C code, so an exception has to be caught here.
  try {
    std::vector<std::string> args;
    gint count = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &count);
    for (gint i = 0; i < count; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    g_strfreev(argv);
    // The working folder is that of the other launch, so its relative arguments can be resolved;
    // an empty string stands for an unknown one.
    const gchar* folder = g_application_command_line_get_cwd(command_line);
    running->app->second_instance(std::move(args), folder ? folder : "");
  } catch (...) {
    log::warn_exception("shell", "a second launch could not be handed over");
  }
  return 0;
}

}  // namespace

Result<int> AppBuilder::run(int argc, char** argv, const AppConfig& config,
                            const AssetTable& assets) {
  if (!g_application_id_is_valid(config.identifier.c_str())) {
    return fail("Identificador do aplicativo inválido.");
  }
  std::vector<std::string> args(argv, argv + argc);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("Nenhuma tela X disponível.");

  GtkApplication* application =
      gtk_application_new(config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  Running running;
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &running);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    std::string reason = error ? error->message : "";
    if (error) g_error_free(error);
    g_object_unref(application);
    return fail("Não foi possível registrar o aplicativo: " + reason);
  }
  if (g_application_get_is_remote(G_APPLICATION(application))) {
    // Another instance runs: hand it this launch's arguments and working folder, then end.
    g_application_run(G_APPLICATION(application), argc, argv);
    g_object_unref(application);
    return 0;
  }
  // The first instance on this bus; an instance that runs on another bus holds the lock.
  // Where the lock cannot be had at all the bus alone decides, and the steps after this one
  // report what is wrong with the folder.
  std::optional<InstanceLock> instance;
  if (auto data = app_data_folder(config.identifier); data && create_private_folders(*data)) {
    instance.emplace(*data / kInstanceLockFile);
    if (instance->state() == InstanceLock::State::held_elsewhere) {
      std::fputs("Quorvelin já está em execução, mas esta abertura não conseguiu falar com ele.\n",
                 stderr);
      g_object_unref(application);
      return kRefusedExit;
    }
  }

  // The application object is never destroyed: threads that set-up started are detached and
  // may still call it after the loop ended (every call then does nothing), and the process
  // ends right after this returns.
  auto* app = new ShellApp(application, config, assets,
                           Handlers{second_instance_, shortcut_, commands_, setup_, window_events_},
                           std::move(args));
  if (auto built = app->build(); !built) {
    app->tear_down();
    g_object_unref(application);
    return fail(built.error());
  }
  running.app = app;
  // Set-up once the loop runs, so it can rely on the loop (posted work, replies).
  auto* setup_call = new std::pair<ShellApp*, Running*>(app, &running);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* pair = static_cast<std::pair<ShellApp*, Running*>*>(data);
        if (auto done = pair->first->run_setup(); !done) {
          pair->second->setup_failure = done.error();
          g_application_quit(g_application_get_default());
        }
        return G_SOURCE_REMOVE;
      },
      setup_call, [](gpointer data) { delete static_cast<std::pair<ShellApp*, Running*>*>(data); });
  g_application_set_default(G_APPLICATION(application));
  g_application_run(G_APPLICATION(application), argc, argv);
  running.app = nullptr;
  int code = running.setup_failure ? kRefusedExit : app->exit_code();
  app->tear_down();
  // The windows are gone; the dialog is all that is left on screen.
  if (running.setup_failure && setup_failure_on_screen_) show_start_failure(*running.setup_failure);
  g_application_release(G_APPLICATION(application));
  g_application_set_default(nullptr);
  g_object_unref(application);
  return code;
}

}  // namespace quorvelin::shell
