/*
 * Drives other processes and a separate X connection so that tests can use the clipboard from
 * outside, and makes test data for it. Programs start through spawn, which ties their standard
 * input and output to pipes or /dev/null. run_program feeds and drains one to its end, while
 * xclip_copy only feeds and then polls clipboard_owner for a change of owner. The images come from
 * fixed formulas, so equal sizes give equal pixels.
 */
#include "clipboard_test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorvelin::clipboard_test {
namespace {

// The pointers lead into argv's strings, so argv must outlive the result and stay unchanged; the
// null at the end is what exec expects.
std::vector<char*> c_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& argument : argv) out.push_back(const_cast<char*>(argument.c_str()));
  out.push_back(nullptr);
  return out;
}

// Spawns argv with stdin from in_fd (or /dev/null) and stdout to out_fd (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd, int close_in_child = -1,
            int close_in_child2 = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) {
    // The copy made by dup2 does not inherit close-on-exec, so descriptors 0 and 1 survive in the
    // child while the O_CLOEXEC pipe ends of the callers vanish there.
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (close_in_child >= 0) posix_spawn_file_actions_addclose(&actions, close_in_child);
  if (close_in_child2 >= 0) posix_spawn_file_actions_addclose(&actions, close_in_child2);
  auto args = c_arguments(argv);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

}  // namespace

Output run_program(const std::vector<std::string>& argv, std::string_view input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = spawn(argv, in[0], out[1]);
  close(in[0]);
  // While this process kept a write end open, reading out[0] would never reach the end of the
  // output.
  close(out[1]);
  // Feed and drain at once, so that neither side blocks on a full pipe.
  std::size_t written = 0;
  Output result;
  bool in_open = true;
  if (input.empty()) {
    close(in[1]);
    in_open = false;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  for (;;) {
    // poll skips a negative descriptor and reports no events for it, so after the input is done
    // only the output is awaited.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in_open ? in[1] : -1, POLLOUT, 0}};
    poll(fds, 2, -1);
    if (in_open && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing the write end is the child's end of input. A failed write closes it too, and the
      // rest of the input is dropped.
      if (n < 0 || written == input.size()) {
        close(in[1]);
        in_open = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      // The end of the output finishes the loop even when the child left input unread; that pipe
      // end is closed below.
      if (n <= 0) break;
      result.out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (in_open) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

xcb_window_t clipboard_owner() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t owner = XCB_WINDOW_NONE;
  if (!xcb_connection_has_error(c)) {
    // 9 is the length of the name; the 0 before it creates the atom if it does not exist yet.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (atom) {
      auto* reply =
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
      if (reply) owner = reply->owner;
      std::free(reply);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return owner;
}

bool wait_for_new_owner(xcb_window_t previous) {
  // 500 rounds with 10 ms sleeps make at least 5 seconds before giving up.
  for (int i = 0; i < 500; ++i) {
    xcb_window_t owner = clipboard_owner();
    if (owner != XCB_WINDOW_NONE && owner != previous) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void xclip_copy(std::string_view data, const std::string& target) {
  // Must be read before xclip starts, or xclip's own window could be taken for the previous owner
  // and the wait would run out.
  const xcb_window_t previous = clipboard_owner();
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = spawn({"xclip", "-selection", "clipboard", "-t", target, "-i"}, in[0], -1);
  close(in[0]);
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = write(in[1], data.data() + written, data.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(in[1]);
  int status = 0;
  // xclip moves to the background to serve the selection, so this reaps only the process started
  // here.
  waitpid(pid, &status, 0);
  if (!wait_for_new_owner(previous)) throw std::runtime_error("xclip did not take the clipboard");
}

Output xclip_paste(const std::string& target) {
  return run_program({"xclip", "-selection", "clipboard", "-t", target, "-o"});
}

std::string temp_file(std::string_view data) {
  // Made once, on the first call, and shared by later ones; mkdtemp writes the final name over the
  // X characters in place.
  static std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "clipboard-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
  }();
  static int counter = 0;
  std::string path = folder + "/file" + std::to_string(counter++);
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the path is returned.
  std::ofstream(path, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  return path;
}

platform::RgbaImage pattern_image(std::uint32_t width, std::uint32_t height) {
  platform::RgbaImage image{width, height, {}};
  image.pixels.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      auto* p = image.pixels.data() + (std::size_t{y} * width + x) * 4;
      // Values wrap at 256. Pixel x=3, y=2 gets 23, 31, 1 and 250; alpha stays within 56 to 255,
      // so no pixel is fully transparent.
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 13 + 5);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = static_cast<std::uint8_t>(255 - (x + y) % 200);
    }
  }
  return image;
}

platform::RgbaImage noise_image(std::uint32_t width, std::uint32_t height) {
  platform::RgbaImage image{width, height, {}};
  image.pixels.resize(std::size_t{width} * height * 4);
  // The fixed start makes the noise repeatable. It must not be zero, since the shifts and XORs
  // below would then yield zeros for ever.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& byte : image.pixels) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state);
  }
  return image;
}

std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace quorvelin::clipboard_test
