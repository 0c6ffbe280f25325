// Copies from owners that answer late, as programs that make their data on request do. First
// how long reading one change holds the reader when its owner never answers, and how often
// that owner is asked; then, through the program's capture threads, for each delay (every
// answer late, or only the data answer): how many copies were stored, how long each took and
// how often the owner was asked for its targets. Needs an X server:
//   tests/support/with-desktop build/bench/capture/capture_slow_owner_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_machinery.hpp"
#include "clipboard_test_support.hpp"
#include "platform/clipboard.hpp"
#include "temp_folder.hpp"

namespace {

using namespace quorvelin;
using clipboard_test::TestClient;
using Clock = std::chrono::steady_clock;

struct Asks {
  int targets = 0;
  int all = 0;
};

// What the owner printed, up to now and within a short wait after.
Asks asks_of(TestClient& owner) {
  Asks asks;
  for (std::string line = owner.next_line(std::chrono::milliseconds(300)); !line.empty();
       line = owner.next_line(std::chrono::milliseconds(300))) {
    if (line.rfind("asked ", 0) != 0) continue;
    ++asks.all;
    if (line == "asked TARGETS") ++asks.targets;
  }
  return asks;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void never_answering_owner(int runs) {
  for (int run = 0; run < runs; ++run) {
    // A reader of its own each time: the next owner may get the same window id, and a change
    // without a server time looks like the one before.
    auto reader = platform::ClipboardReader::connect();
    if (!reader) return;
    TestClient owner({"own-clipboard", "--hang", "--report-requests",
                      "UTF8_STRING=" + clipboard_test::temp_file("nunca servido")});
    if (owner.next_line() != "ready") return;
    const platform::ClipboardChange change{clipboard_test::clipboard_owner(), XCB_CURRENT_TIME,
                                           [] { return false; }};
    const auto start = Clock::now();
    reader->read_image(platform::ImageLimits{}, change);
    reader->read_text_up_to(2'000'000, change);
    const double held = seconds_since(start);
    const Asks asks = asks_of(owner);
    std::printf(
        "never answering owner: image and text read held the reader %.2f s, %d "
        "requests (%d TARGETS)\n",
        held, asks.all, asks.targets);
  }
}

void late_owners(bench::CaptureMachinery& machinery, int runs) {
  struct Case {
    const char* what;
    const char* option;
    int delay_ms;
  };
  const std::vector<Case> cases = {
      {"every answer", "--delay", 300},           {"every answer", "--delay", 600},
      {"every answer", "--delay", 1000},          {"every answer", "--delay", 2000},
      {"data answer only", "--data-delay", 300},  {"data answer only", "--data-delay", 600},
      {"data answer only", "--data-delay", 1000}, {"data answer only", "--data-delay", 2000},
  };
  int copy = 0;
  for (const auto& c : cases) {
    int stored = 0;
    std::string times, targets;
    for (int run = 0; run < runs; ++run) {
      const std::size_t before = machinery.sink->changed();
      const std::string text = "cópia lenta " + std::to_string(++copy);
      TestClient owner({"own-clipboard", "--report-requests", c.option, std::to_string(c.delay_ms),
                        "UTF8_STRING=" + clipboard_test::temp_file(text)});
      if (owner.next_line() != "ready") return;
      const auto start = Clock::now();
      const bool captured = machinery.sink->wait(before + 1, std::chrono::seconds(15));
      const double took = seconds_since(start);
      const Asks asks = asks_of(owner);
      if (captured) {
        ++stored;
        char figure[32];
        std::snprintf(figure, sizeof figure, " %.2f", took);
        times += figure;
      }
      targets += " " + std::to_string(asks.targets);
    }
    std::printf("%s %.1f s late: stored %d of %d (seconds:%s), TARGETS asked:%s\n", c.what,
                c.delay_ms / 1000.0, stored, runs, times.empty() ? " -" : times.c_str(),
                targets.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // Before the capture threads start, so that only this reader asks the silent owner.
  never_answering_owner(runs);
  testing::TempFolder folder;
  auto* machinery = bench::start_capture_machinery(folder.path(), false);
  if (!machinery) return 1;
  late_owners(*machinery, runs);
  return 0;
}
