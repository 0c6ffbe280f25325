#include "main/run_app.hpp"

#include <pthread.h>

#include <cstdio>
#include <optional>

#include "app_config.hpp"
#include "main/dispatcher.hpp"
#include "main/setup.hpp"
#include "main/shortcut_handler.hpp"
#include "main/windows.hpp"
#include "shell/app.hpp"
#include "shell/start_failure_dialog.hpp"

namespace quorvelin {

namespace {

// The exit code of a process that ends with a failure report.
constexpr int kFailureExit = 101;

// Carries the inputs to the thread and the result back. It lives on the stack of run_app, which
// joins the thread before it reads the result or returns.
struct ConfigJob {
  shell::AssetTable assets;
  std::span<const std::string_view> script_hashes;
  std::optional<Diagnosed<shell::AppConfig>> result;
};

void* build_config(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  job->result = config::create_app_context(job->assets, job->script_hashes);
  return nullptr;
}

}  // namespace

int run_app(int argc, char** argv, shell::AssetTable assets,
            std::span<const std::string_view> script_hashes) {
  shell::AppBuilder builder;
  builder.single_instance(on_second_instance)
      .global_shortcut(on_global_shortcut)
      .invoke_handler(invoke_handler)
      .setup(setup_app)
      .on_window_event(hide_window_on_close)
      .setup_failure_on_screen();

  // The configuration is built on a thread of its own with a large stack.
  ConfigJob job{assets, script_hashes, std::nullopt};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = pthread_attr_init(&attributes) == 0 &&
                 pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024) == 0 &&
                 pthread_create(&thread, &attributes, build_config, &job) == 0;
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kFailureExit;
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "Quorvelin: the application configuration could not be built: %s\n",
                 job.result ? job.result->error().c_str() : "no result");
    return kFailureExit;
  }

  auto code = builder.run(argc, argv, job.result->value(), assets);
  if (!code) {
    std::fprintf(stderr, "Não foi possível iniciar Quorvelin: %s\n", code.error().c_str());
    std::fflush(stderr);
    shell::show_start_failure(code.error());
    return kFailureExit;
  }
  return *code;
}

}  // namespace quorvelin
