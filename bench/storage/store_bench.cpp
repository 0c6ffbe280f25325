// Store figures on a generated history: a year of captures with realistic texts, a few
// percent images. Prints timings; asserts nothing.
//
//   store_bench [--benchmark_filter=...]
//
// The generated histories (about 180 MB) stay in the system's temporary folder, under
// quorvelin-store-bench, for the next run; QUORVELIN_BENCH_DIR picks another folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "clipboard/item_kind.hpp"
#include "storage/store.hpp"
#include "store_access.hpp"
#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::storage {
namespace {

// Every generated capture falls in the 365 days from here, and the day and month benchmarks take
// their ranges as offsets from it: day 151 is 1 June, day 360 is 27 December.
constexpr std::int64_t kYearStart = 1'735'689'600;  // 2025-01-01 00:00 UTC
constexpr std::int64_t kDay = 86'400;
// Words with a Zipf-like frequency, built from Portuguese-looking syllables.
class Words {
 public:
  // Keeps a reference to the caller's engine and draws the whole vocabulary from it at once, so
  // the same seed and a first use of the engine give the same 5,000 words on each run. Equal words
  // can occur at different ranks.
  explicit Words(std::mt19937_64& random) : random_(random) {
    const char* syllables[] = {"ca",  "sa", "de",  "ra", "to", "men", "ção", "pa", "lo", "ver",
                               "ti",  "no", "for", "ma", "ba", "que", "ri",  "do", "es", "tra",
                               "pro", "vi", "gem", "la", "cu", "nha", "ões", "ta", "mé", "di"};
    // Both ends are included, so the upper bound of pick has to stay one below the number of
    // syllables, 30.
    std::uniform_int_distribution<int> count(1, 4), pick(0, 29);
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      for (int s = count(random_); s > 0; --s) word += syllables[pick(random_)];
      words_.push_back(word);
    }
    std::vector<double> weights;
    for (int i = 1; i <= 5000; ++i) weights.push_back(1.0 / i);
    // Index i gets weight 1/(i+1), and the weights add up to about 9.09. Index 0 is thus about 11%
    // of the words drawn, index 3 about 2.7% and index 40 about 0.27%.
    zipf_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }
  const std::string& any() { return words_[zipf_(random_)]; }
  const std::string& at(int rank) const { return words_[rank]; }
  std::string sentence(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) {
      // No separator goes before the first word, and each eleventh word starts a new line: 12
      // words are joined by ten spaces and one full stop with a line break.
      if (i) text += (i % 11 == 0) ? ".\n" : " ";
      text += any();
    }
    return text;
  }

 private:
  std::mt19937_64& random_;
  std::vector<std::string> words_;
  std::discrete_distribution<int> zipf_;
};

struct Generated {
  std::unique_ptr<Store> store;
  // Not owned: it points at the static vocabulary in history(), which all sizes share.
  Words* words;
};

std::string bench_folder() {
  const char* chosen = std::getenv("QUORVELIN_BENCH_DIR");
  // An empty variable counts as unset. A chosen folder is used as it is, without the
  // quorvelin-store-bench subfolder.
  std::filesystem::path base =
      chosen && *chosen ? std::filesystem::path(chosen)
                        : std::filesystem::temp_directory_path() / "quorvelin-store-bench";
  std::filesystem::create_directories(base);
  return base.string();
}

void fill(Store& store, int items, std::mt19937_64& random, Words& words) {
  const char* apps[] = {"firefox", "code",     "gnome-terminal", "libreoffice", "thunderbird",
                        "slack",   "chromium", "gedit",          "evince",      "telegram-desktop",
                        "gimp",    "dbeaver",  "nautilus",       "okular",      "discord"};
  std::uniform_int_distribution<int> app_pick(0, 14), percent(0, 99), short_len(1, 12),
      long_len(20, 220), png_size(2'000, 30'000);
  // The moments are drawn independently, so the order of insertion is not the order of time. The
  // last possible one, 1767225599, is also the cap on updated_at in the UPDATE below.
  std::uniform_int_distribution<std::int64_t> moment(kYearStart, kYearStart + 365 * kDay - 1);

  // One transaction for the whole history, around the store's own statements.
  auto held = store.hold();
  if (!held) std::abort();
  // Taken from the hold, so that the bulk transaction and the upserts made through the hold work
  // on the same connection.
  Connection& connection = test_connection(*held);
  Transaction bulk(connection);
  bulk.begin();
  std::vector<std::string> contents;
  for (int i = 0; i < items; ++i) {
    const char* app = apps[app_pick(random)];
    std::string title = words.sentence(3) + " - " + app;
    std::int64_t at = moment(random);
    // One roll from 0 to 99 chooses the kind: 0-2 image (3%), 3-14 url (12%), 15-21 code (7%),
    // 22-69 short text (48%), 70-99 long text (30%).
    int roll = percent(random);
    if (roll < 3) {  // an image with its recognised text
      std::vector<std::uint8_t> png(png_size(random));
      // Random bytes stand for the picture: only their number and their hash matter here, and
      // nothing in this function decodes them.
      for (auto& byte : png) byte = static_cast<std::uint8_t>(random());
      // About 60% of the images get a text, of 5 to 55 words (20/4 to 220/4). The others keep an
      // empty one and are stored with the status "empty".
      std::string text = percent(random) < 60 ? words.sentence(long_len(random) / 4) : "";
      const std::string id = random_uuid();
      const std::string hash = content_hash(png);
      held->upsert_captured_image({.id = id,
                                   .png = png,
                                   .hash = hash,
                                   .text = text,
                                   .ocr_status = text.empty() ? "empty" : "ready",
                                   .source_app = app,
                                   .source_title = title,
                                   .at = at});
      continue;
    }
    std::string content;
    std::string kind = "text";
    if (roll < 15) {
      // The item's number at the end keeps each address distinct, as it does for the code below.
      // Short sentences have no such mark, so one-word texts can repeat and reach the upsert with
      // a hash already used.
      content = "https://www." + words.any() + ".com.br/" + words.any() + "/" + words.any() +
                "?id=" + std::to_string(i);
      kind = "url";
    } else if (roll < 22) {
      content = "const " + words.any() + " = (" + words.any() + ") => {\n  return " + words.any() +
                ";\n}\n// " + std::to_string(i);
      kind = "code";
    } else if (roll < 70) {
      content = words.sentence(short_len(random));
    } else {
      content = words.sentence(long_len(random));
    }
    // A separate draw, so it can replace the text of any branch above, with 200 to 2,200 words.
    if (percent(random) < 2) {
      content = words.sentence(long_len(random) * 10);  // a long document now and then
    }
    const std::string id = random_uuid();
    const std::string hash = text_content_hash(content);
    held->upsert_captured_text({.id = id,
                                .kind = kind,
                                .text = content,
                                .hash = hash,
                                .source_app = app,
                                .source_title = title,
                                .at = at});
  }
  // Some items were captured again later in the year (about one event in five a repeat),
  // a few are favourites or pinned.
  connection.execute(
      "UPDATE items SET copy_count=copy_count+1, updated_at=min(updated_at+abs(random()) % "
      "(20*86400), 1767225599) WHERE abs(random()) % 5 = 0;"
      "UPDATE items SET favorite=1 WHERE abs(random()) % 50 = 0;"
      "UPDATE items SET pinned=1 WHERE abs(random()) % 400 = 0;");
  bulk.commit();
  // Has to follow the commit, since SQLite refuses a checkpoint inside an open write transaction.
  // It moves the log's pages into the database file and empties the log, so the measurements don't
  // start with the whole fill still in it.
  connection.execute("PRAGMA wal_checkpoint(TRUNCATE);");
}

// Opens each size once per process and generates it only when its file is missing. The returned
// reference stays valid while other sizes are added, because std::map doesn't move its elements.
Generated& history(int items) {
  static std::map<int, Generated> made;
  // Declared before words, which draws from it when constructed and refers to it afterwards. As
  // the vocabulary is the engine's first use, a file kept from an earlier run matches the words
  // that the searches look up by rank.
  static std::mt19937_64 random(20251221);
  static Words words(random);
  auto found = made.find(items);
  if (found != made.end()) return found->second;
  std::string path = bench_folder() + "/history-" + std::to_string(items) + ".db";
  // Asked before the open, after which a file is there in any case. A file that exists is taken as
  // it is, so a change to the generator shows only once the old files are deleted.
  bool fresh = !std::filesystem::exists(path);
  auto opened = Store::open(path);
  if (!opened) std::abort();
  Generated generated{std::move(opened).value(), &words};
  if (fresh) fill(*generated.store, items, random, words);
  // For comparisons: QUORVELIN_BENCH_DROP_INDEX names an index to leave out of this run.
  if (const char* drop = std::getenv("QUORVELIN_BENCH_DROP_INDEX")) {
    auto guard = test_connection(*generated.store).lock();
    guard->execute(("DROP INDEX IF EXISTS " + std::string(drop)).c_str());
  }
  return made.emplace(items, std::move(generated)).first->second;
}

// Writes to the shared history and doesn't undo it, so the benchmarks registered after this one
// read a store that holds these captures. Their moments start one second after the last generated
// one.
void BM_UpsertTextCapture(benchmark::State& state) {
  Generated& h = history(static_cast<int>(state.range(0)));
  std::mt19937_64 random(state.range(0));
  std::int64_t n = 0;
  for (auto _ : state) {
    // Composing the text is kept out of the figure, which covers the hash, the id, the kind and
    // the store's own operation.
    state.PauseTiming();
    std::string content = h.words->sentence(12) + " #" + std::to_string(random());
    state.ResumeTiming();
    // What capture does for one new text: hash, then the store's own operation (lock, index
    // check, upsert; it commits).
    std::string hash = text_content_hash(content);
    const std::string id = random_uuid();
    const std::string kind = clipboard::item_kind(content);
    if (!h.store->store_captured_text({.id = id,
                                       .kind = kind,
                                       .text = content,
                                       .hash = hash,
                                       .source_app = "gedit",
                                       .source_title = "Sem título - gedit",
                                       .at = kYearStart + 365 * kDay + n++})) {
      std::abort();
    }
  }
}

void list(benchmark::State& state, const std::string& query, const char* filter,
          std::optional<std::int64_t> start, std::optional<std::int64_t> end) {
  // Fetched before the loop, so opening or generating the history is never timed. The rows counter
  // is the size of the last answer.
  Generated& h = history(static_cast<int>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto items = h.store->list_items(query, filter, start, end);
    if (!items) std::abort();
    rows = items->size();
    benchmark::DoNotOptimize(items->data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListAll(benchmark::State& state) {
  list(state, "", "all", std::nullopt, std::nullopt);
}

void BM_ListTwoWords(benchmark::State& state) {
  Words& words = *history(static_cast<int>(state.range(0))).words;
  // A fairly common word and a rarer one, the second as typed so far (a prefix).
  std::string second = words.at(40);
  // The prefix drops the last byte of the second word but keeps at least two: six bytes become
  // five, and a word of two is searched whole.
  list(state, words.at(3) + " " + second.substr(0, std::max<std::size_t>(2, second.size() - 1)),
       "all", std::nullopt, std::nullopt);
}

// What the list answers after the first key press of a search.
void BM_ListOneLetter(benchmark::State& state) {
  list(state, "m", "all", std::nullopt, std::nullopt);
}

void BM_ListOneDay(benchmark::State& state) {
  // Day 180 is 30 June. With moments spread evenly, a day gets about 27 captures of 10,000 or 274
  // of 100,000, and the 30 days of BM_ListOneMonth about 820 or 8,200.
  const std::int64_t day = kYearStart + 180 * kDay;
  list(state, "", "all", day, day + kDay);
}

// A range with more captures than the day form takes: the list walks its order instead.
void BM_ListOneMonth(benchmark::State& state) {
  const std::int64_t start = kYearStart + 151 * kDay;
  list(state, "", "all", start, start + 30 * kDay);
}

void BM_ListImages(benchmark::State& state) {
  list(state, "", "image", std::nullopt, std::nullopt);
}

void BM_ListFavorites(benchmark::State& state) {
  list(state, "", "favorites", std::nullopt, std::nullopt);
}

// Fewer pinned items than a page: the list has to look at the whole history.
void BM_ListPinned(benchmark::State& state) {
  list(state, "", "pinned", std::nullopt, std::nullopt);
}

void BM_ListRecentDay(benchmark::State& state) {
  const std::int64_t day = kYearStart + 360 * kDay;
  list(state, "", "all", day, day + kDay);
}

void BM_ListFirstDay(benchmark::State& state) {
  list(state, "", "all", kYearStart, kYearStart + kDay);
}

void BM_ListTwoRareWords(benchmark::State& state) {
  Words& words = *history(static_cast<int>(state.range(0))).words;
  // By their weights, these ranks come up about once in 8,200 and once in 13,700 drawn words,
  // against once in 36 and once in 370 for the pair in BM_ListTwoWords.
  list(state, words.at(900) + " " + words.at(1500), "all", std::nullopt, std::nullopt);
}

void BM_OverviewMonth(benchmark::State& state) {
  Generated& h = history(static_cast<int>(state.range(0)));
  const std::int64_t start = kYearStart + 151 * kDay;  // June
  for (auto _ : state) {
    auto overview = h.store->overview(start, start + 30 * kDay);
    if (!overview) std::abort();
    benchmark::DoNotOptimize(overview->days.data());
  }
}

// A start of the program: open, pragmas and the three batches (with the back-fill check).
void BM_OpenStore(benchmark::State& state) {
  // Makes sure that the file exists and is filled. This store stays open during the loop, so each
  // timed open is a second one on the same file; closing it at the end of the iteration is timed
  // too.
  Generated& h = history(static_cast<int>(state.range(0)));
  std::string path = bench_folder() + "/history-" + std::to_string(state.range(0)) + ".db";
  benchmark::DoNotOptimize(h.store.get());
  for (auto _ : state) {
    auto opened = Store::open(path);
    if (!opened) std::abort();
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Repetitions(15)->Iterations(3);
  // Prints only the aggregates, with a maximum added to the library's own. That maximum is the
  // slowest of 15 repetitions, each an average of three iterations, not the slowest single call.
  b->ReportAggregatesOnly(true)->ComputeStatistics(
      "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// One iteration per repetition makes each sample a single capture, so the median and the deviation
// describe single captures and not averages of several.
BENCHMARK(BM_UpsertTextCapture)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(200)
    ->Iterations(1)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenStore)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ListAll)->Apply(sizes);
BENCHMARK(BM_ListTwoWords)->Apply(sizes);
BENCHMARK(BM_ListOneLetter)->Apply(sizes);
BENCHMARK(BM_ListOneDay)->Apply(sizes);
BENCHMARK(BM_ListOneMonth)->Apply(sizes);
BENCHMARK(BM_ListImages)->Apply(sizes);
BENCHMARK(BM_ListFavorites)->Apply(sizes);
BENCHMARK(BM_ListPinned)->Apply(sizes);
BENCHMARK(BM_ListRecentDay)->Apply(sizes);
BENCHMARK(BM_ListFirstDay)->Apply(sizes);
BENCHMARK(BM_ListTwoRareWords)->Apply(sizes);
BENCHMARK(BM_OverviewMonth)->Apply(sizes);

}  // namespace
}  // namespace quorvelin::storage

// Stands outside the namespaces because the macro defines main, which must be a global function.
BENCHMARK_MAIN();
