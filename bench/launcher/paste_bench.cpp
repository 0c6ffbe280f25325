// Quick paste on a real X server:
//  - PasteToArrival: from paste_item to the text arriving in the target window (keys up; the
//    quick-paste window has the focus before each paste, as when the user picks an item).
//  - TrackerIdle: the foreground tracker's CPU use over a minute, one ordinary window in
//    front, nothing else running in the process.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "clipboard/app_state.hpp"
#include "launcher/foreground_tracker.hpp"
#include "launcher/launcher_state.hpp"
#include "launcher/paste.hpp"
#include "launcher/show_launcher.hpp"
#include "main/wiring.hpp"
#include "paste_fixture.hpp"
#include "quick_paste_stand_in.hpp"
#include "test_window.hpp"

namespace {

using namespace quorvelin;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * (values.size() - 1) + 0.5)];
}

void PasteToArrival(benchmark::State& state) {
  testing::QuickPasteStandIn app;
  testing::ItemTable items(app.state<clipboard::AppState>(),
                           {{"a", "texto colado A"}, {"b", "texto B"}});
  auto copy = items.copier();
  auto desktop = platform::Desktop::connect();
  testing::TestWindow editor({.title = "editor"});
  testing::eventually([&] { return desktop->active_window() == editor.window(); });
  launcher::show_launcher(quick_paste_of(app));

  std::vector<double> ms;
  std::size_t pasted = 0;
  for (auto _ : state) {
    // The user opens quick paste over the editor; the window takes the focus.
    app.show("launcher");
    app.set_focus("launcher");
    testing::eventually([&] { return desktop->active_window() == app.launcher_window(); });
    std::string id = pasted % 2 ? "b" : "a";
    auto start = Clock::now();
    auto result = launcher::paste_item(quick_paste_of(app), id, false, copy);
    auto arrived = result ? editor.wait_for_paste(pasted) : std::nullopt;
    auto end = Clock::now();
    if (!arrived) {
      state.SkipWithError(result ? "the text did not arrive" : result.error().c_str());
      break;
    }
    ++pasted;
    double elapsed = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(elapsed);
    ms.push_back(elapsed * 1000);
  }
  if (!ms.empty()) {
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p90_ms"] = percentile(ms, 0.9);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  }
}
BENCHMARK(PasteToArrival)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void TrackerIdle(benchmark::State& state) {
  // The tracker never ends: its application lives as long as the program.
  static auto* app = new testing::QuickPasteStandIn(false);
  static auto* editor = new testing::TestWindow({.title = std::string(300, 'e')});
  static bool started = false;
  if (!started) {
    launcher::start_foreground_tracker(app->state<launcher::LauncherState>());
    started = true;
  }
  const auto duration = std::chrono::seconds(state.range(0));
  for (auto _ : state) {
    double cpu_before = process_cpu_seconds();
    auto start = Clock::now();
    std::this_thread::sleep_for(duration);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu = process_cpu_seconds() - cpu_before;
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_pass"] = 1000.0 * cpu / (wall / 0.150);
  }
  auto last = app->state<launcher::LauncherState>().last_external.lock();
  if (!*last || (*last)->hwnd != editor->window()) state.SkipWithError("the tracker saw nothing");
}
BENCHMARK(TrackerIdle)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
