// Prints the round-trip times between a page and the back end: a trivial command called from
// the page (invoke until its promise resolves, measured in the page), and an event sent to
// the page that answers with a command (measured here).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "shell_harness.hpp"

using namespace quorvelin::shell;
using namespace quorvelin::shell::testing;

namespace {

void print(const char* what, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double q) { return times[std::size_t(q * double(times.size() - 1))]; };
  std::printf("%-48s n=%zu  median %.3f ms  p90 %.3f ms  p99 %.3f ms  min %.3f ms\n", what,
              times.size(), at(0.5), at(0.9), at(0.99), times.front());
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    std::printf(
        "shell_roundtrip_bench: no X display (run it through tests/support/with-desktop)\n");
    return 0;
  }
  ShellHarness harness;
  int failures = 0;
  auto code = harness.run([&](App& app) {
    if (!harness.wait_for_pages()) {
      ++failures;
      return;
    }
    harness.act(app, "main", "bench", json{{"batches", 5}, {"batch", 20}});  // warm-up
    auto outcome = harness.act(app, "main", "bench", json{{"batches", 60}, {"batch", 20}}, 60s);
    if (!outcome) {
      ++failures;
      return;
    }
    print("command round trip from the page (batches of 20)",
          (*outcome)["times"].get<std::vector<double>>());

    std::vector<double> events;
    for (int i = 0; i < 300; ++i) {
      auto start = std::chrono::steady_clock::now();
      app.emit_to("main", "ping", i);
      if (!harness.wait_for("record", [i](const json& a) { return a["payload"] == i; })) {
        ++failures;
        return;
      }
      events.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    print("event to the page and its command back", events);
  });
  if (!code.ok() || failures) {
    std::printf("shell_roundtrip_bench: failed\n");
    return 1;
  }
  return 0;
}
