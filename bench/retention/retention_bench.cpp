// Cleanup plan, guarded cleanup and compaction on large histories: time and peak memory;
// and the automatic pass as the rest of the program feels it: how long it keeps the store's
// lock from another user and how many bytes it writes to the disk.
//
//   retention_bench                       all of them
//   retention_bench --benchmark_filter=Plan
//
// Peak memory is the process's resident high-water mark over the measured work alone
// (reset through /proc/self/clear_refs before it), printed as peak_rss_MB, with the
// resident size before the work as base_rss_MB.
//
// The automatic passes run on copies of generated histories in QUORVELIN_BENCH_DIR (else
// the system's temporary folder), which must be on a disk: written_MB is the process's
// write_bytes from /proc/self/io over the pass, the bytes it sent toward the disk (the copy
// is synced first, so no page it dirties was dirty already). longest_wait_ms is the longest
// a thread that asks for the store's lock every millisecond (as the main loop's commands
// do) waited for it during the pass (none asks in the passes named Alone), waits_over_50ms how many
// of its waits took longer than 50 ms; pass_ms is the pass from start to end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "history_fixture.hpp"
#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_plan.hpp"
#include "retention/cleanup_run.hpp"
#include "retention/policy.hpp"
#include "retention/retention_state.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "support/event_sink.hpp"
#include "temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelin;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

struct MemoryWatch {
  long base_kb;
  MemoryWatch() {
    std::ofstream("/proc/self/clear_refs") << "5";
    base_kb = status_kb("VmRSS:");
  }
  void report(benchmark::State& state) const {
    state.counters["base_rss_MB"] = base_kb / 1024.0;
    state.counters["peak_rss_MB"] = status_kb("VmHWM:") / 1024.0;
  }
};

fs::path bench_root() {
  const char* chosen = std::getenv("QUORVELIN_BENCH_DIR");
  return chosen && *chosen ? fs::path(chosen) : fs::temp_directory_path();
}

// A private folder in the benchmark's root, removed at the end.
struct BenchFolder : quorvelin::testing::TempFolder {
  BenchFolder() : TempFolder(bench_root()) {}
};

// A history of `texts` text items (of `words` words from a 20,000-word vocabulary) and
// `images` image items with `image_bytes` of PNG data each. The first `expired` items are
// 40 days old, the rest a day old.
void fill(storage::Store& store, int texts, int images, std::size_t image_bytes, int expired,
          int words_per_item = 12) {
  auto connection = test_connection(store).lock();
  std::mt19937 random(42);
  std::vector<std::string> words;
  for (int i = 0; i < 20'000; ++i) words.push_back("palavra" + std::to_string(i * 7919 % 100'003));
  connection->execute("BEGIN");
  const std::string insert =
      "INSERT INTO items(id,kind,content,hash,source_app,source_title,copy_count,created_at,"
      "updated_at) VALUES(?1,?2,?3,?4,?5,?6,1,?7,?7)";
  std::vector<std::uint8_t> png(image_bytes);
  for (int i = 0; i < texts + images; ++i) {
    const bool image = i >= texts;
    std::string content;
    for (int w = 0; w < words_per_item; ++w) content += words[random() % words.size()] + ' ';
    char id[40];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i, i);
    const std::int64_t at = i < expired ? kNow - 40 * kDay + i : kNow - kDay + i;
    auto statement = connection->prepare(insert);
    statement.bind_text(1, id);
    statement.bind_text(2, image ? "image" : "text");
    statement.bind_text(3, content);
    statement.bind_text(4, std::string("hash-") + id);
    statement.bind_text(5, i % 3 ? "editor" : "navegador");
    statement.bind_text(6, "Janela " + std::to_string(i % 97));
    statement.bind_int(7, at);
    if (statement.step() != SQLITE_DONE) throw std::runtime_error("insert");
    if (image) {
      for (auto& byte : png) byte = static_cast<std::uint8_t>(random());
      auto picture =
          connection->prepare("INSERT INTO images(item_id,png,ocr_status) VALUES(?1,?2,'ready')");
      picture.bind_text(1, id);
      picture.bind_blob(2, png);
      if (picture.step() != SQLITE_DONE) throw std::runtime_error("insert image");
    }
  }
  connection->execute("COMMIT");
  connection->execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

const retention::Policy kThirtyDays{false, 30, 30, std::nullopt};

// 100,000 items, 10,000 of them past the 30-day limit: made once, copied for each cleanup.
const fs::path& history_100k() {
  static BenchFolder folder;
  static const fs::path file = [] {
    const auto path = folder.path() / "template.db";
    auto store = quorvelin::testing::open_store_file(path);
    fill(*store, 100'000, 0, 0, 10'000);
    return path;
  }();
  return file;
}

fs::path copy_of(const fs::path& from, const fs::path& folder) {
  const auto to = folder / "quorvelin.db";
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to;
}

void BM_Plan100k(benchmark::State& state) {
  BenchFolder folder;
  auto store = quorvelin::testing::open_store_file(copy_of(history_100k(), folder.path()));
  MemoryWatch memory;
  std::size_t planned = 0;
  for (auto _ : state) {
    auto held = store->hold(storage::SearchIndex::as_is);
    if (!held) state.SkipWithError(held.error().c_str());
    auto plan = retention::compute_cleanup_plan(*held, kThirtyDays, kNow);
    if (!plan) state.SkipWithError(plan.error().c_str());
    planned = plan->planned.size();
  }
  memory.report(state);
  state.counters["planned"] = static_cast<double>(planned);
}
BENCHMARK(BM_Plan100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Plan and whole cleanup (guarded deletion, VACUUM with index rebuild, checkpoint) of 10,000
// of 100,000 items, each run on a fresh copy.
void BM_Cleanup10kOf100k(benchmark::State& state) {
  BenchFolder folder;
  double deleted = 0;
  double db_mb = 0;
  long peak_kb = 0;
  long base_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = quorvelin::testing::open_store_file(copy_of(history_100k(), folder.path()));
    db_mb = fs::file_size(folder.path() / "quorvelin.db") / 1e6;
    MemoryWatch memory;
    base_kb = memory.base_kb;
    state.ResumeTiming();
    retention::CleanupPlan plan;
    {
      auto held = store->hold(storage::SearchIndex::as_is);
      if (!held) state.SkipWithError(held.error().c_str());
      auto made = retention::compute_cleanup_plan(*held, kThirtyDays, kNow);
      if (!made) state.SkipWithError(made.error().c_str());
      plan = std::move(*made);
    }
    auto result = retention::run_cleanup(*store, std::move(plan));
    state.PauseTiming();
    if (!result || !result->compacted) state.SkipWithError("cleanup failed");
    deleted = static_cast<double>(result->deleted_count);
    peak_kb = status_kb("VmHWM:");
    store.reset();
    state.ResumeTiming();
  }
  state.counters["deleted"] = deleted;
  state.counters["db_MB"] = db_mb;
  state.counters["base_rss_MB"] = base_kb / 1024.0;
  state.counters["peak_rss_MB"] = peak_kb / 1024.0;
}
BENCHMARK(BM_Cleanup10kOf100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Compaction of a database of about 500 MB (10,000 images of 45 KB and 50,000 texts) with a
// tenth of the images deleted beforehand.
void BM_Compact500MB(benchmark::State& state) {
  BenchFolder folder;
  const auto file = folder.path() / "quorvelin.db";
  auto store = quorvelin::testing::open_store_file(file);
  fill(*store, 50'000, 10'000, 45'000, 0);
  {
    auto connection = test_connection(*store).lock();
    connection->execute("DELETE FROM items WHERE kind='image' AND rowid % 10 = 0");
    connection->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const double before_mb = fs::file_size(file) / 1e6;
  MemoryWatch memory;
  bool compacted = false;
  for (auto _ : state) {
    auto held = store->hold(storage::SearchIndex::as_is);
    compacted = held && held->compact();
  }
  memory.report(state);
  if (!compacted) state.SkipWithError("compaction failed");
  state.counters["db_before_MB"] = before_mb;
  state.counters["db_after_MB"] = fs::file_size(file) / 1e6;
}
BENCHMARK(BM_Compact500MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The automatic pass as the rest of the program feels it ----

class NoEvents : public EventSink {
 public:
  void emit_all(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
};

long long io_write_bytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "write_bytes:") return value;
  }
  return -1;
}

// Asks for the store's lock every millisecond, reads a setting under it (as get_floating
// does on the main loop) and keeps the longest wait.
class LockProbe {
 public:
  explicit LockProbe(storage::Store& store)
      : thread_([this, &store](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const auto asked = std::chrono::steady_clock::now();
            (void)store.get_setting("floating_button");
            const auto waited = std::chrono::steady_clock::now() - asked;
            const long long us =
                std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
            if (us > longest_us_) longest_us_ = us;
            if (us > 50'000) ++over_50ms_;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  double longest_ms() {
    thread_.request_stop();
    thread_.join();
    return longest_us_ / 1000.0;
  }
  // After longest_ms: how many of its waits took more than 50 ms.
  double waits_over_50ms() const { return static_cast<double>(over_50ms_.load()); }

 private:
  std::atomic<long long> longest_us_{0};
  std::atomic<long long> over_50ms_{0};
  std::jthread thread_;
};

void store_policy(storage::Store& store, const retention::Policy& policy) {
  if (!store.set_setting("retention_policy", retention::serialize_policy(policy))) {
    throw std::runtime_error("policy");
  }
}

const retention::Policy kAutomaticThirtyDays{true, 30, 30, std::nullopt};

// One automatic pass on a fresh, synced copy of `history`, with the figures above.
void automatic_pass_on_copy(benchmark::State& state, const fs::path& history,
                            const retention::Policy& policy = kAutomaticThirtyDays,
                            bool with_probe = true) {
  BenchFolder folder;
  NoEvents events;
  double pass_ms = 0;
  double wait_ms = 0;
  double written_mb = 0;
  double db_before_mb = 0;
  double db_after_mb = 0;
  double deleted = 0;
  double long_waits = 0;
  for (auto _ : state) {
    const auto file = copy_of(history, folder.path());
    auto store = quorvelin::testing::open_store_file(file);
    store_policy(*store, policy);
    const auto items_before = quorvelin::testing::query_int(*store, "SELECT count(*) FROM items");
    {
      auto connection = test_connection(*store).lock();
      connection->execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    ::sync();
    db_before_mb = fs::file_size(file) / 1e6;
    // The generated history's "now", so only the items made old are past the limit.
    retention::RetentionState retention_state(
        retention::Clock{[] { return kNow; }, [] { return std::chrono::steady_clock::now(); }});
    const auto written_before = io_write_bytes();
    std::optional<LockProbe> probe;
    if (with_probe) probe.emplace(*store);
    const auto start = std::chrono::steady_clock::now();
    retention::automatic_cleanup_pass(events, *store, retention_state);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    wait_ms = probe ? probe->longest_ms() : 0;
    long_waits = probe ? probe->waits_over_50ms() : 0;
    written_mb = (io_write_bytes() - written_before) / 1e6;
    pass_ms = std::chrono::duration<double, std::milli>(elapsed).count();
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    db_after_mb = fs::file_size(file) / 1e6;
    deleted = static_cast<double>(
        items_before - quorvelin::testing::query_int(*store, "SELECT count(*) FROM items"));
  }
  state.counters["pass_ms"] = pass_ms;
  state.counters["longest_wait_ms"] = wait_ms;
  state.counters["waits_over_50ms"] = long_waits;
  state.counters["written_MB"] = written_mb;
  state.counters["db_before_MB"] = db_before_mb;
  state.counters["db_after_MB"] = db_after_mb;
  state.counters["deleted"] = deleted;
}

// An 80 MB history of 27,260 items (26,000 texts of 60 words, 1,260 images of 28 KB) whose
// three oldest texts are past the 30-day limit: the pass an automatic policy makes all day.
const fs::path& history_80mb_three_expired() {
  static BenchFolder folder;
  static const fs::path file = [] {
    const auto path = folder.path() / "template.db";
    auto store = quorvelin::testing::open_store_file(path);
    fill(*store, 26'000, 1'260, 28'000, 3, 60);
    return path;
  }();
  return file;
}

void BM_AutomaticPassFewDeletions80MB(benchmark::State& state) {
  automatic_pass_on_copy(state, history_80mb_three_expired());
}
BENCHMARK(BM_AutomaticPassFewDeletions80MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first pass after turning an automatic policy on: 50,000 texts of 40 words, 40,000 of
// them past the 30-day limit.
const fs::path& history_50k_first_pass() {
  static BenchFolder folder;
  static const fs::path file = [] {
    const auto path = folder.path() / "template.db";
    auto store = quorvelin::testing::open_store_file(path);
    fill(*store, 50'000, 0, 0, 40'000, 40);
    return path;
  }();
  return file;
}

void BM_AutomaticFirstPass50k(benchmark::State& state) {
  automatic_pass_on_copy(state, history_50k_first_pass());
}
BENCHMARK(BM_AutomaticFirstPass50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The first pass over a history as real captures make it: 100,000 items whose ids are
// random UUIDs and whose hashes are SHA-256 digests (the fill above numbers its ids in the
// order of their capture, which keeps the deletions of one batch on neighbouring pages of
// every index), spread over 190 days, under an automatic policy of 90 days that expires
// about 52,000 of them.
const fs::path& history_100k_random_keys() {
  static BenchFolder folder;
  static const fs::path file = [] {
    const auto path = folder.path() / "template.db";
    auto store = quorvelin::testing::open_store_file(path);
    quorvelin::testing::HistoryShape shape;
    shape.now = kNow;
    shape.days = 190;
    quorvelin::testing::fill_history(*store, shape);
    return path;
  }();
  return file;
}

const retention::Policy kAutomaticNinetyDays{true, 90, 90, std::nullopt};

void BM_AutomaticFirstPassRandomKeys100k(benchmark::State& state) {
  automatic_pass_on_copy(state, history_100k_random_keys(), kAutomaticNinetyDays);
}
BENCHMARK(BM_AutomaticFirstPassRandomKeys100k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The same pass with nobody asking for the store meanwhile, as at a start in the background.
void BM_AutomaticFirstPassRandomKeys100kAlone(benchmark::State& state) {
  automatic_pass_on_copy(state, history_100k_random_keys(), kAutomaticNinetyDays, false);
}
BENCHMARK(BM_AutomaticFirstPassRandomKeys100kAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
