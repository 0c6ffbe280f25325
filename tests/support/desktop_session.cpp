/*
 * Starts and ends programs, and looks at a desktop session from outside them through X and SQLite
 * connections of its own. Program owns one child process and remembers its exit code, which
 * terminate and the destructor rely on to avoid signalling a process already reaped. find_window
 * walks the window tree for a title and reads state, size and place, while ShortcutHolder keeps
 * its connection open because its key grabs live only as long as that does. The database helpers
 * open and close a connection per call.
 */
#include "desktop_session.hpp"

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/xcb_round_trip.hpp"

extern char** environ;

namespace quorvelin::testing {

Program::Program(std::vector<std::string> argv, std::map<std::string, std::string> env,
                 const std::vector<std::string>& unset) {
  // Starts from this process's environment. Changes in env come next and unset last, so a name
  // given in both ends up removed.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    // Splits at the first equals sign, so a value may contain more of them.
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (auto& [key, value] : env) merged[key] = value;
  for (const auto& key : unset) merged.erase(key);
  std::vector<std::string> env_texts;
  for (auto& [key, value] : merged) env_texts.push_back(key + "=" + value);
  // Pointers are taken only once env_texts is complete, since a growing vector would move the
  // strings and leave them dangling.
  std::vector<char*> env_pointers;
  for (auto& text : env_texts) env_pointers.push_back(text.data());
  env_pointers.push_back(nullptr);
  std::vector<char*> arg_pointers;
  for (auto& arg : argv) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  if (posix_spawn(&pid_, arg_pointers[0], nullptr, nullptr, arg_pointers.data(),
                  env_pointers.data()) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

Program::~Program() {
  terminate();
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls must answer from the stored code.
  if (code_) return code_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The check comes before the clock, so a timeout of zero still asks once.
  do {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // SIGTERM is signal 15, so a program ended by it gives 143.
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return code_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void Program::terminate() {
  // After the child is reaped its pid may belong to another process, so no signal may be sent once
  // a code is known.
  if (pid_ <= 0 || code_) return;
  kill(pid_, SIGTERM);
  // Gives the program 5 seconds to end by itself before SIGKILL, then waits again to reap it.
  if (!wait_exit(std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(5));
  }
}

std::optional<std::string> run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  int status = pclose(pipe);
  // Any status but zero discards the output already collected, so callers can tell failure from
  // empty output.
  if (status != 0) return std::nullopt;
  return out;
}

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return value;
}

std::string property_text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  // The length 1024 counts 32-bit units, so at most 4096 bytes are read. The value has no
  // terminating zero, hence the explicit length below.
  auto reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (!reply) return "";
  std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                   xcb_get_property_value_length(reply));
  free(reply);
  return text;
}

// Depth-first, and the first match wins. Window managers often put a client inside a frame window,
// so looking at the root's direct children would not be enough.
std::optional<xcb_window_t> search(xcb_connection_t* c, xcb_window_t window,
                                   const std::string& title, xcb_atom_t net_wm_name, int depth) {
  if (property_text(c, window, net_wm_name) == title ||
      property_text(c, window, XCB_ATOM_WM_NAME) == title) {
    return window;
  }
  // The root is depth 0; windows at depth 4 are still compared, but their children are not
  // visited.
  if (depth > 3) return std::nullopt;
  auto tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  if (!tree) return std::nullopt;
  std::optional<xcb_window_t> found;
  xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    found = search(c, children[i], title, net_wm_name, depth + 1);
  }
  free(tree);
  return found;
}

}  // namespace

std::optional<WindowInfo> find_window(const std::string& title) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::nullopt;
  }
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::optional<WindowInfo> info;
  if (auto window = search(c, root, title, atom(c, "_NET_WM_NAME"), 0)) {
    info = WindowInfo{*window};
    auto attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *window), nullptr);
    // Viewable means that the window and its ancestors are all mapped, so a mapped window in an
    // unmapped frame does not count.
    if (attributes) info->viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *window), nullptr);
    if (geometry) {
      info->width = geometry->width;
      info->height = geometry->height;
    }
    free(geometry);
    // The geometry's own position is relative to the parent, which may be a frame; translating the
    // point 0,0 gives root coordinates.
    auto place = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, *window, root, 0, 0), nullptr);
    if (place) {
      info->x = place->dst_x;
      info->y = place->dst_y;
    }
    free(place);
  }
  xcb_disconnect(c);
  return info;
}

ShortcutHolder::ShortcutHolder() {
  auto* c = xcb_connect(nullptr, nullptr);
  // Stored before the error check so that the destructor gets the connection on the early returns
  // too.
  connection_ = c;
  if (xcb_connection_has_error(c)) return;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The keycode of "v" from the keyboard mapping.
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto mapping = xcb_get_keyboard_mapping_reply(
      c,
      xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
      nullptr);
  if (!mapping) return;
  xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
  int per = mapping->keysyms_per_keycode;
  xcb_keycode_t v = 0;
  for (int code = setup->min_keycode; code <= setup->max_keycode && !v; ++code) {
    // Each keycode has a row of per symbols, the first being the one without modifiers. With
    // min_keycode 8 and 7 symbols a row, keycode 55 starts at index 329.
    if (syms[(code - setup->min_keycode) * per] == 'v') v = static_cast<xcb_keycode_t>(code);
  }
  free(mapping);
  if (!v) return;
  holding_ = true;
  // A passive grab matches the exact modifier state, so the shortcut with Caps Lock or Num Lock on
  // needs grabs of its own.
  const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
  for (std::uint16_t extra : variants) {
    auto cookie =
        xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | extra, v,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // One refused variant is enough to report not holding, though the others stay grabbed until
    // the connection ends.
    if (auto* error = xcb_request_check(c, cookie)) {
      free(error);
      holding_ = false;
    }
  }
}

ShortcutHolder::~ShortcutHolder() {
  platform::disconnect_after_round_trip(static_cast<xcb_connection_t*>(connection_));
}

std::string read_database(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // Waits up to 2 seconds for a lock held by another connection instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      auto text = sqlite3_column_text(statement, 0);
      // The text belongs to the statement and must be copied before finalize; an SQL NULL leaves
      // the result empty.
      if (text) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  }
  // SQLite usually hands out a handle even when opening fails, so it is closed on both paths.
  sqlite3_close(db);
  return value;
}

bool write_database(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  // Without the create flag a missing database is a failure and no empty file appears.
  bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, 5000);
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return ok;
}

}  // namespace quorvelin::testing
