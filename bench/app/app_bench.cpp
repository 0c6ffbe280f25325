// Start-up of the program to a shown main window with a history of 100,000 items, the
// round trip of get_paused from a page (median over 300 calls, measured in the page), and
// how long a second launch waits for its answer while the first automatic cleanup pass
// runs on 50,000 items (and, for comparison, once that pass is over).
// Run on an X server: tests/support/with-desktop build/bench/app/app_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_stand_in.hpp"
#include "desktop_session.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kItems = 100000;

// Writes `count` text items in one transaction, the i-th with content(i), captured at at(i).
void insert_texts(storage::Store& store, int count, const std::function<std::string(int)>& content,
                  const std::function<std::int64_t(int)>& at) {
  auto connection = test_connection(store).lock();
  connection->execute("BEGIN");
  const std::string sql =
      "INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
      "VALUES(?1,'text',?2,?3,'editor','Documento',?4,?4)";
  for (int i = 0; i < count; ++i) {
    auto insert = connection->prepare(sql);
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    insert.bind_text(1, id);
    insert.bind_text(2, content(i));
    insert.bind_text(3, std::string("hash-") + id);
    insert.bind_int(4, at(i));
    insert.step();
  }
  connection->execute("COMMIT");
  connection->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

struct Fixture {
  TempFolder folder;
  std::filesystem::path data = folder.path() / "data";
  std::filesystem::path database = data / "com.quorvelin.desktop" / "quorvelin.db";

  Fixture() {
    std::filesystem::create_directories(database.parent_path());
    auto store = open_store(database.parent_path());
    insert_texts(
        *store, kItems,
        [](int i) {
          return "item de histórico número " + std::to_string(i) +
                 " com algumas palavras para a busca";
        },
        [](int i) { return std::int64_t{1700000000} + i * 30; });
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

// 50,000 text items of about 300 bytes, 40,000 of them 40 days old, under an automatic
// policy of 30 days: the program's first pass deletes those 40,000.
struct CleanupFixture {
  static constexpr int kItems = 50000;
  static constexpr int kExpired = 40000;
  TempFolder folder;
  std::filesystem::path template_database = folder.path() / "template" / "quorvelin.db";

  CleanupFixture() {
    std::filesystem::create_directories(template_database.parent_path());
    auto store = open_store(template_database.parent_path());
    if (!store->set_setting("retention_policy",
                            R"({"automatic":true,"imageDays":30,"textDays":30,"maxBytes":null})")) {
      throw std::runtime_error("the policy was not stored");
    }
    const std::int64_t now = std::time(nullptr);
    insert_texts(
        *store, kItems,
        [](int i) {
          std::string content = "item de histórico número " + std::to_string(i) + ":";
          for (int w = 0; w < 30; ++w) {
            content += " palavra" + std::to_string((i * 31 + w * 7) % 9973);
          }
          return content;
        },
        [now](int i) { return i < kExpired ? now - 40 * 86400 + i : now - 86400 + i; });
  }
  // A fresh user whose database is a copy of the template.
  std::filesystem::path fresh_user(const std::filesystem::path& home) const {
    auto database = home / "data" / "com.quorvelin.desktop" / "quorvelin.db";
    std::filesystem::create_directories(database.parent_path());
    std::filesystem::copy_file(template_database, database);
    return database;
  }
};

// Milliseconds until a second launch (which asks the running program to show its main
// window) has its answer and ends.
double second_launch_ms(const std::map<std::string, std::string>& env) {
  const auto start = std::chrono::steady_clock::now();
  Program second({QUORVELIN_PROGRAM}, env);
  if (!second.wait_exit(60s)) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Second launches one after another from the moment the main window shows until the pass
// is over (its expired items gone, the file compacted and the log given back); then one
// more on the idle program. The log is also empty just before the compaction, which holds
// the store longest, so the file's size tells when the pass is really over.
void SecondLaunchDuringFirstCleanupPass(benchmark::State& state) {
  static CleanupFixture fixture;
  double longest_ms = 0;
  double median_ms = 0;
  double idle_ms = 0;
  double launches = 0;
  for (auto _ : state) {
    TempFolder home;
    const auto database = fixture.fresh_user(home.path());
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.path() / "data"},
                                                    {"XDG_CONFIG_HOME", home.path() / "config"}};
    const auto full_size = std::filesystem::file_size(database);
    auto pass_over = [&] {
      std::error_code missing;
      const auto log = std::filesystem::file_size(database.string() + "-wal", missing);
      return read_database(database, "SELECT count(*) FROM items") ==
                 std::to_string(CleanupFixture::kItems - CleanupFixture::kExpired) &&
             std::filesystem::file_size(database) < full_size / 2 && (missing || log == 0);
    };
    Program program({QUORVELIN_PROGRAM}, env);
    if (!eventually(
            [] {
              auto window = find_window("Quorvelin");
              return window && window->viewable;
            },
            60s)) {
      state.SkipWithError("the main window was not shown");
      break;
    }
    std::vector<double> during;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!pass_over() && std::chrono::steady_clock::now() < deadline) {
      during.push_back(second_launch_ms(env));
      std::this_thread::sleep_for(100ms);
    }
    std::sort(during.begin(), during.end());
    launches = static_cast<double>(during.size());
    longest_ms = during.empty() ? 0 : during.back();
    median_ms = during.empty() ? 0 : during[during.size() / 2];
    std::printf("second launches during the pass (ms):");
    for (double ms : during) std::printf(" %.0f", ms);
    std::this_thread::sleep_for(1s);
    idle_ms = second_launch_ms(env);
    std::printf("; idle: %.0f\n", idle_ms);
    state.SetIterationTime(longest_ms / 1000.0);
    program.terminate();
  }
  state.counters["launches_during_pass"] = launches;
  state.counters["longest_during_pass_ms"] = longest_ms;
  state.counters["median_during_pass_ms"] = median_ms;
  state.counters["idle_ms"] = idle_ms;
}
BENCHMARK(SecondLaunchDuringFirstCleanupPass)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace quorvelin::testing

BENCHMARK_MAIN();
