// What the running program costs the machine: time to the first frame with content, the
// frames shown before it, the memory (PSS and USS) of all its processes and of each 8 s
// after start, CPU with the main window shown and idle and with every window hidden, the
// time from the shortcut to a drawn quick-paste window, and CPU per capture with the windows
// hidden. Its "floor" measure gives the same figures for a bare WebKitGTK window with one
// small page, the least any program drawing with this engine pays here.
// Run on an X server: tests/support/with-desktop build/bench/app/lightness_bench [PROGRAM|-]
// [startup|memory|idle|quickpaste|capture|floor]
#include <sys/types.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.hpp"
#include "storage/store.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A history of `count` texts in a fresh data folder, written through the schema's triggers.
struct History {
  TempFolder folder;
  std::filesystem::path data = folder.path() / "data";
  std::filesystem::path database = data / "com.quorvelin.desktop" / "quorvelin.db";

  explicit History(int count) {
    std::filesystem::create_directories(database.parent_path());
    open_store(database.parent_path()).reset();
    if (count == 0) return;
    std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" +
        std::to_string(count - 1) +
        ") INSERT INTO items(id,kind,content,hash,source_app,source_title,created_at,updated_at) "
        "SELECT printf('00000000-0000-4000-8000-%012d',i),'text','item de histórico número '||i||"
        "' com algumas palavras para a busca',printf('hash-%d',i),'editor','Documento',"
        "strftime('%s','now')-i*30,strftime('%s','now')-i*30 FROM n";
    if (!write_database(database, sql)) std::fprintf(stderr, "could not write the history\n");
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", folder.path() / "config"}};
  }
};

std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t at = 0; at < tree.size(); ++at) {
    std::ifstream children("/proc/" + std::to_string(tree[at]) + "/task/" +
                           std::to_string(tree[at]) + "/children");
    pid_t child;
    while (children >> child) tree.push_back(child);
  }
  return tree;
}

// Clock ticks of user and system time of one process.
long long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime + stime;
}

long long tree_ticks(pid_t root) {
  long long total = 0;
  for (pid_t pid : process_tree(root)) total += cpu_ticks(pid);
  return total;
}

// Percent of one core used by the program's processes over the period.
double cpu_percent(pid_t root, std::chrono::milliseconds period) {
  long long before = tree_ticks(root);
  auto start = Clock::now();
  std::this_thread::sleep_for(period);
  long long after = tree_ticks(root);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

struct Memory {
  long rss_kb = 0;
  long pss_kb = 0;
  long uss_kb = 0;  // pages no other process maps: what ending the processes would free
  int processes = 0;
  std::string shares;  // each process's PSS, its anonymous part and its USS, in start order
};

// The executable's name, as the kernel keeps it (at most 15 characters).
std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

Memory tree_memory(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    std::string unit;
    long pss = 0, anonymous = 0, unique = 0;
    bool counted = false;
    while (rollup >> key) {
      if (key == "Rss:" && rollup >> value >> unit)
        memory.rss_kb += value, counted = true;
      else if (key == "Pss:" && rollup >> value >> unit)
        pss = value;
      else if (key == "Pss_Anon:" && rollup >> value >> unit)
        anonymous = value;
      else if ((key == "Private_Clean:" || key == "Private_Dirty:") && rollup >> value >> unit)
        unique += value;
    }
    if (!counted) continue;
    ++memory.processes;
    memory.pss_kb += pss;
    memory.uss_kb += unique;
    if (!memory.shares.empty()) memory.shares += ", ";
    memory.shares += (pid == root ? std::string("program") : process_name(pid)) + " " +
                     std::to_string(pss / 1024) + " (anon " + std::to_string(anonymous / 1024) +
                     ", USS " + std::to_string(unique / 1024) + ")";
  }
  return memory;
}

// The distinct colours of a grid of points of the window's current picture; 0 when it
// could not be read.
std::size_t colours_shown(xcb_connection_t* connection, unsigned long window, int width, int height,
                          unsigned* first_colour) {
  auto cookie =
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u);
  xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
  if (!reply) return 0;
  const auto* pixels = reinterpret_cast<const unsigned*>(xcb_get_image_data(reply));
  std::size_t count = xcb_get_image_data_length(reply) / 4;
  std::set<unsigned> colours;
  for (std::size_t at = 0; at < count; at += 97) colours.insert(pixels[at] & 0xffffff);
  if (first_colour && count) *first_colour = pixels[count / 2] & 0xffffff;
  free(reply);
  return colours.size();
}

// The program measured: the one built beside this bench, or the one named on the command line
// (to compare with another build).
std::string program_path = QUORVELIN_EXE;
const std::string bare_web_view_path = BARE_WEB_VIEW_EXE;

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1.0 : values[values.size() / 2];
}

std::string joined(const std::vector<double>& values) {
  std::string text;
  for (double value : values) text += (text.empty() ? "" : " ") + std::to_string(int(value));
  return text;
}

struct Startup {
  double mapped_ms = -1;
  double first_content_ms = -1;
  std::vector<unsigned> blank_frames;  // colours of the one-colour frames seen before content
};

// Watches the main window of a program started at `start` until it shows content (text and
// panels: many colours), recording the one-colour frames it showed before.
Startup watch_startup(Clock::time_point start) {
  Startup result;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  std::optional<WindowInfo> window;
  while (Clock::now() - start < 30s) {
    window = find_window("Quorvelin");
    if (window && window->viewable) {
      if (result.mapped_ms < 0) {
        result.mapped_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      unsigned colour = 0;
      std::size_t colours =
          colours_shown(connection, window->id, window->width, window->height, &colour);
      if (colours >= 12) {
        result.first_content_ms =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
      if (colours == 1 && (result.blank_frames.empty() || result.blank_frames.back() != colour)) {
        result.blank_frames.push_back(colour);
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  xcb_disconnect(connection);
  return result;
}

void print_startup(int items, const std::string& path = program_path,
                   const std::string& what = "") {
  History history(items);
  std::vector<double> times;
  std::vector<double> mapped;
  std::set<unsigned> blanks;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    Program program({path}, history.env());
    auto seen = watch_startup(start);
    if (seen.first_content_ms >= 0) times.push_back(seen.first_content_ms);
    if (seen.mapped_ms >= 0) mapped.push_back(seen.mapped_ms);
    for (unsigned colour : seen.blank_frames) blanks.insert(colour);
    program.terminate();
  }
  double mapped_median = median_of(mapped);
  if (what.empty()) {
    std::printf("first content, %d items: median %.0f ms", items, median_of(times));
  } else {
    std::printf("first content, %s: median %.0f ms", what.c_str(), median_of(times));
  }
  std::printf(" (of %zu runs; window mapped at %.0f ms)", times.size(), mapped_median);
  std::printf("; one-colour frames before it:");
  if (blanks.empty()) std::printf(" none");
  for (unsigned colour : blanks) std::printf(" #%06x", colour);
  std::printf("\n");
}

void print_idle(int items) {
  History history(items);
  auto start = Clock::now();
  Program program({program_path}, history.env());
  if (watch_startup(start).first_content_ms < 0) {
    std::printf("idle: the main window showed no content\n");
    return;
  }
  std::this_thread::sleep_for(3s);
  double shown = cpu_percent(program.pid(), 10s);
  Memory memory = tree_memory(program.pid());
  std::printf(
      "main window shown and idle, %d items: CPU %.1f %% of a core; RSS %ld MB, PSS %ld MB, "
      "USS %ld MB (%d processes)\n",
      items, shown, memory.rss_kb / 1024, memory.pss_kb / 1024, memory.uss_kb / 1024,
      memory.processes);
  std::printf("  PSS by process, MB: %s\n", memory.shares.c_str());
  if (auto window = find_window("Quorvelin")) request_close(window->id);
  eventually([] {
    auto window = find_window("Quorvelin");
    return window && !window->viewable;
  });
  std::this_thread::sleep_for(3s);
  double hidden = cpu_percent(program.pid(), 10s);
  memory = tree_memory(program.pid());
  std::printf(
      "every window hidden, %d items: CPU %.1f %% of a core; RSS %ld MB, PSS %ld MB, USS %ld MB\n",
      items, hidden, memory.rss_kb / 1024, memory.pss_kb / 1024, memory.uss_kb / 1024);
  std::printf("  PSS by process, MB: %s\n", memory.shares.c_str());
}

// The engine's own share: a bare web view started and left idle as the program is.
void print_floor() {
  print_startup(0, bare_web_view_path, "bare web view");
  History history(0);
  auto start = Clock::now();
  Program program({bare_web_view_path}, history.env());
  if (watch_startup(start).first_content_ms < 0) {
    std::printf("floor: the bare web view showed no content\n");
    return;
  }
  std::this_thread::sleep_for(3s);
  Memory memory = tree_memory(program.pid());
  std::printf("bare web view shown and idle: RSS %ld MB, PSS %ld MB, USS %ld MB (%d processes)\n",
              memory.rss_kb / 1024, memory.pss_kb / 1024, memory.uss_kb / 1024, memory.processes);
  std::printf("  PSS by process, MB: %s\n", memory.shares.c_str());
}

// The whole process tree 8 s after start, with the main window shown and idle.
Memory memory_after_start(const std::string& path) {
  History history(0);
  auto start = Clock::now();
  Program program({path}, history.env());
  if (watch_startup(start).first_content_ms < 0) return {};
  std::this_thread::sleep_until(start + 8s);
  return tree_memory(program.pid());
}

// Five starts each of the program and of the bare web view; the start with the median PSS
// is shown by process.
void print_memory_after_start() {
  for (const auto& [path, what] :
       {std::pair{program_path, "program"}, std::pair{bare_web_view_path, "bare web view"}}) {
    std::vector<Memory> runs;
    for (int run = 0; run < 5; ++run) runs.push_back(memory_after_start(path));
    std::sort(runs.begin(), runs.end(),
              [](const Memory& a, const Memory& b) { return a.pss_kb < b.pss_kb; });
    std::vector<double> pss, uss;
    for (const auto& run : runs) pss.push_back(double(run.pss_kb) / 1024);
    for (const auto& run : runs) uss.push_back(double(run.uss_kb) / 1024);
    const Memory& middle = runs[runs.size() / 2];
    std::printf(
        "8 s after start, main window shown and idle, 0 items, %s: median PSS %.0f MB, USS "
        "%.0f MB (%d processes; PSS of the starts: %s)\n",
        what, median_of(pss), median_of(uss), middle.processes, joined(pss).c_str());
    std::printf("  PSS by process, MB: %s\n", middle.shares.c_str());
  }
}

const std::string quick_paste_title = "Quorvelin · Colagem rápida";

// From the shortcut to the quick-paste window drawn with content; -1 when it was not.
double open_quick_paste_ms(xcb_connection_t* connection) {
  auto start = Clock::now();
  run_command("xdotool key ctrl+shift+v");
  while (Clock::now() - start < 5s) {
    auto window = find_window(quick_paste_title);
    if (window && window->viewable &&
        colours_shown(connection, window->id, window->width, window->height, nullptr) >= 12) {
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(2ms);
  }
  return -1;
}

// Quick paste opened with the shortcut 8 s after a start in the background, then closed and
// opened again five times, over five starts.
void print_quick_paste_opens(int items) {
  History history(items);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  std::vector<double> first, later;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    Program program({program_path, "--background"}, history.env());
    std::this_thread::sleep_until(start + 8s);
    first.push_back(open_quick_paste_ms(connection));
    for (int again = 0; again < 5; ++again) {
      if (auto window = find_window(quick_paste_title)) request_close(window->id);
      eventually([] {
        auto window = find_window(quick_paste_title);
        return window && !window->viewable;
      });
      std::this_thread::sleep_for(1s);
      later.push_back(open_quick_paste_ms(connection));
    }
    program.terminate();
  }
  xcb_disconnect(connection);
  std::printf(
      "quick paste after a start in the background, %d items: first open drawn in median %.0f "
      "ms (%s), later opens median %.0f ms (%zu opens)\n",
      items, median_of(first), joined(first).c_str(), median_of(later), later.size());
}

void print_capture_cost(int items) {
  History history(items);
  // The copies come from an application in front, as a user's do.
  Program source({"/usr/bin/xmessage", "-name", "lightness-source", "origem das cópias"}, {});
  std::this_thread::sleep_for(500ms);
  Program program({program_path, "--background"}, history.env());
  auto count = [&] {
    auto text = read_database(history.database, "SELECT count(*) FROM items");
    return text.empty() ? 0 : std::stoi(text);
  };
  eventually([&] { return std::filesystem::exists(history.database.string() + "-wal"); });
  std::this_thread::sleep_for(4s);
  double idle = cpu_percent(program.pid(), 5s);
  constexpr int copies = 60;
  long long before = tree_ticks(program.pid());
  auto start = Clock::now();
  for (int i = 0; i < copies; ++i) {
    run_command("printf 'cópia de medida %d' " + std::to_string(i) +
                " | xclip -selection clipboard >/dev/null 2>&1 &");
    int wanted = items + i + 1;
    eventually([&] { return count() >= wanted; }, 5s);
  }
  std::this_thread::sleep_for(1s);
  long long after = tree_ticks(program.pid());
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double used_ms = 1000.0 * double(after - before) / double(sysconf(_SC_CLK_TCK));
  double idle_ms = idle / 100.0 * seconds * 1000.0;
  std::printf(
      "CPU per capture, windows hidden, %d items: %.1f ms (%d copies, idle share taken "
      "off)\n",
      items, (used_ms - idle_ms) / copies, copies);
  run_command("pkill -x xclip");
}

}  // namespace
}  // namespace quorvelin::testing

int main(int argc, char** argv) {
  using namespace quorvelin::testing;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 1 && std::string(argv[1]) != "-") program_path = argv[1];
  // A second argument picks one measure: startup, memory, idle, quickpaste, capture or floor.
  std::string only = argc > 2 ? argv[2] : "";
  if (only.empty() || only == "startup") {
    for (int items : {0, 10000, 100000}) print_startup(items);
  }
  if (only.empty() || only == "memory") print_memory_after_start();
  if (only.empty() || only == "idle") {
    print_idle(0);
    print_idle(10000);
  }
  if (only.empty() || only == "quickpaste") print_quick_paste_opens(100);
  if (only.empty() || only == "capture") print_capture_cost(10000);
  if (only.empty() || only == "floor") print_floor();
  return 0;
}
