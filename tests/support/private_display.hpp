#pragma once

// An X server of the test's own with one extension left out (Xvfb -extension NAME; none when
// the name is empty), made the process's DISPLAY while it lives; optionally with openbox
// managing it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quorvelin::testing {

class PrivateDisplay {
 public:
  // Throws when the server or the window manager does not come up; with a window manager,
  // returns once openbox manages every window mapped from then on.
  PrivateDisplay(const std::string& missing_extension, bool window_manager);
  ~PrivateDisplay();
  // The server's process, for a test that stops it (SIGSTOP) to play a stalled server.
  pid_t server() const { return server_; }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

 private:
  void start_window_manager();
  void stop();

  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string old_display_;
  bool replaced_display_ = false;
};

}  // namespace quorvelin::testing
