#pragma once

// Starts the test client's paste-target window as another X client and reads what it
// recorded.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "test_client.hpp"

extern char** environ;

namespace quorvelin::testing {

inline std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  return hex;
}

inline std::string bytes_of_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct TestWindowOptions {
  std::optional<std::string> title = std::nullopt;    // _NET_WM_NAME bytes
  std::optional<std::string> wm_name = std::nullopt;  // WM_NAME bytes (STRING)
  std::optional<long> pid = std::nullopt;             // _NET_WM_PID; 0 leaves it out
  std::optional<std::string> machine = std::nullopt;  // WM_CLIENT_MACHINE; "-" leaves it out
};

class TestWindow {
 public:
  explicit TestWindow(const TestWindowOptions& options = {}) {
    char pattern[] = "/tmp/quorvelin-window-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    output_ = pattern;
    std::vector<std::string> args = {test_client_program().string(), "window", "--output", output_};
    if (options.title) {
      // Long titles go through a file: an argument is limited to 128 KB.
      title_file_ = output_ + ".title";
      std::ofstream(title_file_, std::ios::binary) << *options.title;
      args.insert(args.end(), {"--title-file", title_file_});
    }
    if (options.wm_name) args.insert(args.end(), {"--wm-name-hex", hex_of(*options.wm_name)});
    if (options.pid) args.insert(args.end(), {"--pid", std::to_string(*options.pid)});
    if (options.machine) args.insert(args.end(), {"--machine", *options.machine});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start the test window");
    }
    auto ready = wait_for_line("READY ");
    if (!ready) throw std::runtime_error("the test window did not map");
    window_ = static_cast<std::uint32_t>(std::stoul(ready->substr(6)));
  }
  ~TestWindow() {
    close_window();
    std::error_code ignored;
    std::filesystem::remove(output_, ignored);
    if (!title_file_.empty()) std::filesystem::remove(title_file_, ignored);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::uint32_t window() const { return window_; }
  pid_t pid() const { return pid_; }

  // Ends the process, which destroys its window.
  void close_window() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  std::vector<std::string> lines() const {
    std::ifstream in(output_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  // The texts of every Ctrl+V so far ("" for a paste that found no text).
  std::vector<std::string> pastes() const {
    std::vector<std::string> result;
    for (const auto& line : lines()) {
      if (line.rfind("PASTE ", 0) == 0) result.push_back(bytes_of_hex(line.substr(6)));
      if (line == "PASTE_NONE") result.push_back("");
    }
    return result;
  }

  std::size_t key_presses() const {
    std::size_t count = 0;
    for (const auto& line : lines()) count += line.rfind("KEY ", 0) == 0;
    return count;
  }

  // Waits until the paste count exceeds count; gives the newest paste.
  std::optional<std::string> wait_for_paste(
      std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto all = pastes();
      if (all.size() > count) return all.back();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> wait_for_line(const std::string& prefix) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : lines()) {
        if (line.rfind(prefix, 0) == 0) return line;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  std::string output_;
  std::string title_file_;
  pid_t pid_ = -1;
  std::uint32_t window_ = 0;
};

// True while the window is unmapped, as a window manager leaves a minimized window (asked
// over a connection of its own).
inline bool window_unmapped(std::uint32_t window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  auto* reply = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  bool unmapped = reply && reply->map_state == XCB_MAP_STATE_UNMAPPED;
  std::free(reply);
  xcb_disconnect(connection);
  return unmapped;
}

// Minimizes the window as a user would (xdotool), and waits until the window manager has
// both marked it hidden and unmapped it.
inline bool minimize(std::uint32_t window) {
  if (std::system(("xdotool windowminimize " + std::to_string(window)).c_str()) != 0) return false;
  return eventually([&] { return window_unmapped(window); }, std::chrono::seconds(5));
}

}  // namespace quorvelin::testing
