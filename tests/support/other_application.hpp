#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvelin::testing {

// The test suite's other application (the test client's "app"): a titled window that is the
// active window once started, and that can own the clipboard.
class OtherApplication {
 public:
  // Runs the helper, or a copy of it under another file name (to look like another program).
  explicit OtherApplication(const std::string& title, const std::string& executable_name = "");
  ~OtherApplication();
  OtherApplication(const OtherApplication&) = delete;
  OtherApplication& operator=(const OtherApplication&) = delete;

  bool ready() const { return ready_; }
  std::string executable_name() const { return executable_.stem().string(); }

  // Owns CLIPBOARD with these (target, content) pairs; the CLOCK_MONOTONIC nanoseconds at
  // which it took the selection, or -1.
  std::int64_t offer(const std::vector<std::pair<std::string, std::string>>& targets);
  std::int64_t offer_text(const std::string& text) { return offer({{"UTF8_STRING", text}}); }
  std::int64_t offer_png(const std::vector<std::uint8_t>& png);
  bool activate();

 private:
  std::string read_line();
  void send(const std::string& line);

  std::filesystem::path folder_;
  std::filesystem::path executable_;
  pid_t pid_ = -1;
  int to_helper_ = -1;
  int from_helper_ = -1;
  std::string buffered_;
  bool ready_ = false;
  int files_ = 0;
};

// Puts text on the clipboard through xclip (another process, with its own INCR handling).
bool xclip_text(const std::string& text);

}  // namespace quorvelin::testing
