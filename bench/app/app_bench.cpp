// Start-up of the program to a shown main window with a history of 100,000 items, and the
// round trip of get_paused from a page (median over 300 calls, measured in the page).
// Run on an X server: tests/support/with-desktop build/bench/app/app_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop_session.hpp"
#include "storage/store.hpp"
#include "test_app.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kItems = 100000;

struct Fixture {
  TempFolder folder;
  std::filesystem::path data = folder.path() / "data";
  std::filesystem::path database = data / "com.quorvelin.desktop" / "quorvelin.db";

  Fixture() {
    std::filesystem::create_directories(database.parent_path());
    auto store = open_store(database.parent_path());
    auto connection = store->conn.lock();
    connection->execute("BEGIN");
    const std::string sql =
        "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
        "VALUES(?1,'text',?2,?3,'editor','Documento',?4,?4)";
    for (int i = 0; i < kItems; ++i) {
      auto insert = connection->prepare(sql);
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      std::string content =
          "item de histórico número " + std::to_string(i) + " com algumas palavras para a busca";
      insert.bind_text(1, id);
      insert.bind_text(2, content);
      insert.bind_text(3, std::string("hash-") + id);
      insert.bind_int(4, 1700000000 + i * 30);
      insert.step();
    }
    connection->execute("COMMIT");
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", folder.path() / "config"}};
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void StartupToShownMainWindow(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Program program({QUORVELIN_PROBE}, f.env());
    bool shown = eventually(
        [] {
          auto window = find_window("Quorvelin");
          return window && window->viewable;
        },
        30s);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!shown) state.SkipWithError("the main window was not shown");
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    program.terminate();
  }
}
BENCHMARK(StartupToShownMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void GetPausedRoundTripFromPage(benchmark::State& state) {
  auto& f = fixture();
  double median = 0;
  double p90 = 0;
  for (auto _ : state) {
    Program program({QUORVELIN_PROBE}, f.env());
    nlohmann::json report;
    bool ready = eventually(
        [&] {
          report = nlohmann::json::parse(
              read_database(f.database, "SELECT value FROM settings WHERE key='ignored_apps'"),
              nullptr, false);
          return report.is_object() && report.value("ready", false);
        },
        60s);
    if (!ready) {
      state.SkipWithError("the page gave no report");
      break;
    }
    median = report["roundTripMedianMs"].get<double>();
    p90 = report["roundTripP90Ms"].get<double>();
    state.SetIterationTime(median / 1000.0);
    program.terminate();
  }
  state.counters["median_ms"] = median;
  state.counters["p90_ms"] = p90;
}
BENCHMARK(GetPausedRoundTripFromPage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace quorvelin::testing

BENCHMARK_MAIN();
