#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "close_request.hpp"
#include "eventually.hpp"

namespace quorvelin::testing {

// A program started in the background with some environment variables changed and some
// taken away.
class Program {
 public:
  Program(std::vector<std::string> argv, std::map<std::string, std::string> env,
          const std::vector<std::string>& unset = {});
  ~Program();  // ends the program when it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal for a signal) once it ended within the time; none otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  void terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// Output of a shell command line (its standard output), or none when it failed.
std::optional<std::string> run_command(const std::string& command);

// A top-level window found by the exact text of its title.
struct WindowInfo {
  unsigned long id = 0;
  bool viewable = false;
  int x = 0;  // absolute, of the client window
  int y = 0;
  int width = 0;
  int height = 0;
};
std::optional<WindowInfo> find_window(const std::string& title);

// Holds a passive grab of Ctrl+Shift+V on the root window (with the Lock/NumLock variants)
// for as long as it lives, as another program holding the shortcut would.
class ShortcutHolder {
 public:
  ShortcutHolder();
  ~ShortcutHolder();
  bool holding() const { return holding_; }

 private:
  void* connection_ = nullptr;
  bool holding_ = false;
};

// The text of a query's first column on a read-only connection ("" when there is no row).
std::string read_database(const std::filesystem::path& database, const std::string& sql);
// Runs a statement on a connection of its own; false when it failed.
bool write_database(const std::filesystem::path& database, const std::string& sql);

}  // namespace quorvelin::testing
