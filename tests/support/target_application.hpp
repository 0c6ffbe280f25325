#pragma once

// A real application of this desktop as a paste target (a terminal, a GTK editor, a Tk
// entry), started with default settings in a home of its own, and what it received.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "desktop_session.hpp"
#include "platform/desktop.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {

enum class TargetKind {
  xterm,         // xterm with its default resources
  vte_terminal,  // xfce4-terminal, a VTE terminal
  gtk_editor,    // mousepad editing an empty file
  tk_entry,      // a Tk entry in wish
};

struct TargetOptions {
  // The program in a terminal turns bracketed paste on, as the shell's line editor does.
  bool bracketed_paste = false;
};

class TargetApplication {
 public:
  explicit TargetApplication(TargetKind kind, TargetOptions options = {});
  ~TargetApplication();
  TargetApplication(const TargetApplication&) = delete;
  TargetApplication& operator=(const TargetApplication&) = delete;

  // The application's top-level window, once it is shown and active; none otherwise.
  std::optional<platform::WindowId> window() const { return window_; }

  // What a paste of text should leave in the application. A terminal types a pasted line
  // end as Enter (a carriage return, which the terminal's line discipline turns back into a
  // newline for a program that reads lines), and wraps the whole paste in the bracketed
  // paste marks when the program asked for them.
  std::string as_received(const std::string& pasted) const;

  // Everything pasted so far, once at least `bytes` have arrived (or the time ran out): the
  // bytes that the program in the terminal read, raw; the editor's text as it saves it; the
  // entry's text.
  std::string received(std::size_t bytes,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  bool is_terminal() const {
    return kind_ == TargetKind::xterm || kind_ == TargetKind::vte_terminal;
  }
  std::string read_output() const;
  std::string saved_by_editor(std::chrono::milliseconds timeout);

  TargetKind kind_;
  TargetOptions options_;
  TempFolder folder_;
  std::string output_;  // the file that holds what arrived
  std::unique_ptr<Program> program_;
  std::optional<platform::WindowId> window_;
};

}  // namespace quorvelin::testing
