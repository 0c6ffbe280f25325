/*
 * Starts an Xvfb server, learns its display number through a pipe and points the process's DISPLAY
 * at it. When asked, it also starts openbox and uses a probe window to tell when new windows will
 * be managed. The order matters: DISPLAY is set before openbox starts, because both the probe's
 * connection and the spawned openbox find the server through it. stop() undoes whatever has been
 * done so far, and serves the destructor as well as the constructor's failure paths.
 */
#include "private_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/xcb_round_trip.hpp"

extern char** environ;

namespace quorvelin::testing {
namespace {

// Takes the arguments by value because argv points into these strings, which must stay writable
// and alive until posix_spawnp returns. close_fd is a descriptor the child must not inherit, or -1
// for none.
pid_t spawn(std::vector<std::string> args, int close_fd) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  // The 0 asks the server to create a missing atom, so the names can be looked up before openbox
  // has used them.
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// Whether the root window's list property (of atoms or windows) holds the value.
bool root_list_holds(xcb_connection_t* c, xcb_window_t root, xcb_atom_t property,
                     std::uint32_t value) {
  // The length is in 32-bit units, so at most the first 4,096 entries are searched.
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
  bool found = false;
  // A property that does not exist yet comes back with format 0 and counts as not holding the
  // value, which lets callers poll for it.
  if (reply && reply->format == 32) {
    auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count && !found; ++i) found = values[i] == value;
  }
  std::free(reply);
  return found;
}

// The condition is asked before the clock is read, so it is tried at least once even with a limit
// of zero.
bool holds_within(const std::chrono::seconds limit, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& missing_extension, bool window_manager) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // With -displayfd the server picks a free display number itself and writes it, followed by a
  // newline, once it is ready.
  std::vector<std::string> command = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                      "tcp"};
  if (!missing_extension.empty()) {
    command.insert(command.end(), {"-extension", missing_extension});
  }
  server_ = spawn(command, fds[0]);
  // Only the server may keep the write end open; otherwise the read below would never see end of
  // file when Xvfb exits without writing a number.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  close(fds[0]);
  if (number.empty()) {
    // A constructor that throws gets no destructor call, so the child is reaped here. DISPLAY has
    // not been replaced yet and stays as it was.
    stop();
    throw std::runtime_error("Xvfb did not start");
  }
  const char* old = std::getenv("DISPLAY");
  // Copied at once, since the setenv below can invalidate the pointer from getenv.
  old_display_ = old ? old : "";
  replaced_display_ = true;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  if (!window_manager) return;
  try {
    start_window_manager();
  } catch (...) {
    stop();
    throw;
  }
}

PrivateDisplay::~PrivateDisplay() {
  stop();
}

// A window mapped while openbox is starting up can stay unmanaged for good, and openbox
// claims the screen (_NET_SUPPORTED) well before it is done. So a probe window is mapped
// before openbox starts: openbox manages the windows it finds at the very end of its start,
// and once the probe is in its client list every window mapped later is managed.
void PrivateDisplay::start_window_manager() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect reports failure through the connection's error state, and even a failed connection
  // has to be disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw std::runtime_error("cannot connect to the private X server");
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, probe);
  // Makes sure the server has handled the map request before openbox starts and looks for existing
  // windows.
  platform::round_trip(c);

  manager_ = spawn({"openbox", "--sm-disable"}, -1);
  const xcb_atom_t supported = intern(c, "_NET_SUPPORTED");
  const xcb_atom_t active_window = intern(c, "_NET_ACTIVE_WINDOW");
  const xcb_atom_t client_list = intern(c, "_NET_CLIENT_LIST");
  const bool managed = holds_within(std::chrono::seconds(30), [&] {
    return root_list_holds(c, screen->root, supported, active_window) &&
           root_list_holds(c, screen->root, client_list, probe);
  });
  xcb_destroy_window(c, probe);
  platform::round_trip(c);
  // The probe goes before the test's windows come, so its going moves no focus under them.
  const bool released = managed && holds_within(std::chrono::seconds(30), [&] {
                          return !root_list_holds(c, screen->root, client_list, probe);
                        });
  // Done before either throw, so both failures leave with the connection closed.
  xcb_disconnect(c);
  if (!managed) {
    throw std::runtime_error("openbox did not manage a window of the private X server within 30 s");
  }
  if (!released) throw std::runtime_error("openbox did not let the probe window go within 30 s");
}

// Can be called again without effect, because the flag and both pids are reset as they are dealt
// with.
void PrivateDisplay::stop() {
  if (replaced_display_) setenv("DISPLAY", old_display_.c_str(), 1);
  replaced_display_ = false;
  // The manager goes first, while its server is still running.
  for (pid_t* pid : {&manager_, &server_}) {
    if (*pid > 0) {
      kill(*pid, SIGTERM);
      // Waits without a limit: a server halted with SIGSTOP has to be continued first, since
      // SIGTERM stays pending until then.
      waitpid(*pid, nullptr, 0);
      *pid = -1;
    }
  }
}

}  // namespace quorvelin::testing
