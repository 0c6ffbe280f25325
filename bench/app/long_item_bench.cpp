// The shipped program with a 1.9 MB text as its newest item and a short one under it, driven
// with keys as a user would, on an X server:
//  - quick paste: Ctrl+Shift+V over a window, then Down and Enter 300 ms later; the time
//    from those keys to the second item's arrival in the window (the page must have drawn
//    its list and its selection box by then);
//  - main window: Up onto the long item (the detail pane draws it), then Down and Enter
//    300 ms later; the time from those keys until the second item has been copied.
// The same with a short newest item gives the floor of both roads.
// Usage: tests/support/with-desktop build/bench/app/long_item_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop_session.hpp"
#include "eventually.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"
#include "test_window.hpp"

namespace quorvelin::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kMainTitle = "Quorvelin";
const std::string kLauncherTitle = "Quorvelin · Colagem rápida";
const std::string kSecond = "segundo item";

// 1.9 MB: a first line of 200 KB, as a minified file has, then lines of a hundred bytes.
std::string long_text() {
  std::string text(200'000, 'x');
  text += '\n';
  while (text.size() < 1'900'000) {
    text +=
        "linha de um registro longo copiado de um terminal, com números 0123456789 e "
        "mais texto\n";
  }
  return text;
}

bool viewable(const std::string& title) {
  auto window = find_window(title);
  return window && window->viewable;
}

bool active_is(unsigned long id) {
  return run_command("xdotool getactivewindow") == std::to_string(id) + "\n";
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char* what, std::vector<double> values) {
  if (values.empty()) {
    std::printf("%-58s no run succeeded\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("%-58s median %6.0f ms, max %6.0f ms (%zu runs)\n", what, values[values.size() / 2],
              values.back(), values.size());
}

struct User {
  TempFolder folder;
  std::filesystem::path data = folder.path() / "data";
  std::filesystem::path database = data / "com.quorvelin.desktop" / "quorvelin.db";
  std::string second_id;

  explicit User(const std::string& newest) {
    std::filesystem::create_directories(database.parent_path());
    auto store = open_store(database.parent_path());
    second_id = insert_item(*store, "text", kSecond, 1'700'000'000);
    insert_item(*store, "text", newest, 1'700'000'100);
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", folder.path() / "config"}};
  }
  int second_uses() const {
    auto text = read_database(database, "SELECT use_count FROM items WHERE id='" + second_id + "'");
    return text.empty() ? -1 : std::stoi(text);
  }
};

bool open_quick_paste(const TestWindow& target) {
  if (!run_command("xdotool windowactivate " + std::to_string(target.window()))) return false;
  if (!eventually([&] { return active_is(target.window()); })) return false;
  return run_command("xdotool key ctrl+shift+v") && eventually([] {
           auto launcher = find_window(kLauncherTitle);
           return launcher && launcher->viewable && active_is(launcher->id);
         });
}

// Milliseconds from Down and Enter to the second item's arrival, or -1.
double quick_paste_run(const TestWindow& target) {
  auto shortcut = Clock::now();
  if (!open_quick_paste(target)) return -1;
  std::this_thread::sleep_until(shortcut + 300ms);
  auto pastes = target.pastes().size();
  auto keys = Clock::now();
  run_command("xdotool key Down Return");
  auto pasted = target.wait_for_paste(pastes, 20s);
  double elapsed = ms_since(keys);
  if (pasted != kSecond) return -1;
  // The window hides after a paste; the page settles before the next run.
  std::this_thread::sleep_for(500ms);
  return elapsed;
}

// Milliseconds from Down and Enter (300 ms after Up selected the newest item) to the copy of
// the second item, or -1.
double main_window_run(const User& user) {
  run_command("xdotool key Up");
  std::this_thread::sleep_for(300ms);
  auto uses = user.second_uses();
  auto keys = Clock::now();
  run_command("xdotool key Down Return");
  if (!eventually([&] { return user.second_uses() > uses; }, 20s)) return -1;
  double elapsed = ms_since(keys);
  std::this_thread::sleep_for(500ms);
  return elapsed;
}

void measure(const char* label, const std::string& newest, int runs) {
  User user(newest);
  Program program({QUORVELIN_PROGRAM}, user.env());
  if (!eventually([] { return viewable(kMainTitle); }, 30s)) {
    std::printf("%s: the main window was not shown\n", label);
    return;
  }
  TestWindow target;
  // Ready once a paste arrives: until the page has loaded, keys change nothing.
  if (!eventually([&] { return quick_paste_run(target) >= 0; }, 60s)) {
    std::printf("%s: quick paste never pasted\n", label);
    return;
  }
  std::vector<double> quick;
  for (int i = 0; i < runs; ++i) {
    if (double ms = quick_paste_run(target); ms >= 0) quick.push_back(ms);
  }
  auto main = find_window(kMainTitle);
  run_command("xdotool windowactivate " + std::to_string(main->id));
  eventually([&] { return active_is(main->id); });
  std::vector<double> detail;
  for (int i = 0; i < runs; ++i) {
    if (double ms = main_window_run(user); ms >= 0) detail.push_back(ms);
  }
  print((std::string(label) + ": quick paste, Down+Enter to the paste").c_str(), quick);
  print((std::string(label) + ": main window, Down+Enter to the copy").c_str(), detail);
}

}  // namespace
}  // namespace quorvelin::testing

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  quorvelin::testing::measure("short newest item", "um texto curto", runs);
  quorvelin::testing::measure("1.9 MB newest item", quorvelin::testing::long_text(), runs);
}
