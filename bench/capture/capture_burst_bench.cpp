// What capture records when the clipboard changes faster than it is read, or while the store
// is busy: copies from other processes (xclip and an owner tool that can stay silent) into
// the real listener and a real database file. Prints, for each case, the items stored and
// the copy counts, so that copies never made show up as counts above one. Needs an X
// server with a window manager:
//   tests/support/with-desktop build/bench/capture/capture_burst_bench [burst copies]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture_machinery.hpp"
#include "clipboard_test_support.hpp"
#include "other_application.hpp"
#include "store_access.hpp"
#include "temp_folder.hpp"

namespace {

using namespace quorvelin;
using Clock = std::chrono::steady_clock;
using clipboard_test::TestClient;

struct Item {
  std::string content;
  std::int64_t copy_count = 0;
};

std::vector<Item> items(storage::Store& store) {
  std::vector<Item> found;
  auto connection = test_connection(store).lock();
  auto statement = connection->prepare("SELECT content,copy_count FROM items ORDER BY rowid");
  while (statement && statement.step() == SQLITE_ROW) {
    found.push_back({statement.column_text(0), statement.column_int(1)});
  }
  return found;
}

void clear(storage::Store& store) {
  (void)store.clear_items();
}

bool xclip(const std::string& text) {
  return testing::xclip_text(text);
}

void print_counts(const char* what, const std::vector<Item>& stored, std::size_t events) {
  std::int64_t highest = 0, total = 0;
  std::size_t repeated = 0;
  for (const auto& item : stored) {
    highest = std::max(highest, item.copy_count);
    total += item.copy_count;
    if (item.copy_count > 1) ++repeated;
  }
  std::printf(
      "%s: %zu items, %zu history-changed, copy counts: total %lld, highest %lld, %zu "
      "items above 1\n",
      what, stored.size(), events, static_cast<long long>(total), static_cast<long long>(highest),
      repeated);
}

}  // namespace

int main(int argc, char** argv) {
  const int burst = argc > 1 ? std::atoi(argv[1]) : 1000;
  testing::TempFolder folder;
  auto* machinery = bench::start_capture_machinery(folder.path(), false);
  if (!machinery) return 1;
  storage::Store* store = machinery->store;
  bench::CountingSink* sink = machinery->sink;

  // 1. Distinct copies as fast as xclip makes them, one process after the other.
  clear(*store);
  std::size_t before = sink->changed();
  const auto started = Clock::now();
  const std::string loop = "for i in $(seq 1 " + std::to_string(burst) +
                           "); do printf 'copia distinta %d' $i | xclip -selection clipboard "
                           "-target UTF8_STRING -i; done";
  if (std::system(loop.c_str()) != 0) std::fprintf(stderr, "the xclip loop failed\n");
  const double copying_s = std::chrono::duration<double>(Clock::now() - started).count();
  sink->settle(std::chrono::seconds(2));
  auto stored = items(*store);
  std::printf("burst of %d distinct copies made in %.1f s\n", burst, copying_s);
  print_counts("  burst", stored, sink->changed() - before);
  if (!stored.empty()) {
    std::printf("  last copy stored: %s\n",
                stored.back().content == "copia distinta " + std::to_string(burst) ? "yes" : "no");
  }

  // 2. An owner that never answers, then one real copy 0.5 s later.
  clear(*store);
  before = sink->changed();
  {
    TestClient silent(
        {"own-clipboard", "--hang", "UTF8_STRING=" + clipboard_test::temp_file("nunca servido")});
    if (silent.next_line() != "ready") std::fprintf(stderr, "the silent owner did not start\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xclip("depois do dono mudo");
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  sink->settle(std::chrono::seconds(1));
  print_counts("silent owner, then one copy 0.5 s later", items(*store), sink->changed() - before);

  // 3. An owner that dies in the middle of an incremental transfer, then one real copy.
  clear(*store);
  before = sink->changed();
  {
    const auto asked = Clock::now();
    bool piece = false;
    {
      TestClient dying({"own-clipboard", "--incr", "4096",
                        "UTF8_STRING=" + clipboard_test::temp_file(std::string(200000, 'x'))});
      if (dying.next_line() != "ready") std::fprintf(stderr, "the dying owner did not start\n");
      piece = dying.next_line() == "piece";
    }  // ends it in the middle of the transfer
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(500));
    xclip("depois do dono que morreu");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (!piece) std::fprintf(stderr, "the dying owner sent no piece\n");
  }
  sink->settle(std::chrono::seconds(1));
  print_counts("owner dead mid-transfer, then one copy", items(*store), sink->changed() - before);

  // 4. Three copies 1 s apart while the store is held for 5 s.
  clear(*store);
  before = sink->changed();
  {
    auto held = test_connection(*store).lock();
    std::thread copier([] {
      for (const char* text :
           {"primeira durante a espera", "segunda durante a espera", "terceira durante a espera"}) {
        xclip(text);
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    copier.join();
  }
  sink->settle(std::chrono::seconds(1));
  stored = items(*store);
  print_counts("three copies while the store is held 5 s", stored, sink->changed() - before);
  for (const auto& item : stored) {
    std::printf("  \"%s\" copy_count %lld\n", item.content.c_str(),
                static_cast<long long>(item.copy_count));
  }
  std::fflush(stdout);
  std::_Exit(0);  // the listener is never joined
}
