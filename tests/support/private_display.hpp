#pragma once

// An X server of the test's own with one extension left out (Xvfb -extension NAME), made the
// process's DISPLAY while it lives; optionally with openbox managing it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventually.hpp"

extern char** environ;

namespace quorvelin::testing {

class PrivateDisplay {
 public:
  PrivateDisplay(const std::string& missing_extension, bool window_manager) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-extension",
                     missing_extension},
                    fds[0]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    const char* old = std::getenv("DISPLAY");
    old_display_ = old ? old : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    if (window_manager) {
      manager_ = spawn({"openbox", "--sm-disable"}, -1);
      bool ready = eventually(
          [] {
            return std::system(
                       "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | "
                       "grep -q 'window id'") == 0;
          },
          std::chrono::seconds(10));
      if (!ready) throw std::runtime_error("openbox did not start");
    }
  }
  ~PrivateDisplay() {
    setenv("DISPLAY", old_display_.c_str(), 1);
    for (pid_t pid : {manager_, server_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

 private:
  static pid_t spawn(std::vector<std::string> args, int close_fd) {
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

  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string old_display_;
};

}  // namespace quorvelin::testing
