#include "target_application.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "keyboard.hpp"

namespace quorvelin::testing {
namespace {

namespace fs = std::filesystem;

// Writes the entry's whole text into the output file whenever it changes (through a file
// renamed into place, so a read never sees half of it).
constexpr const char* entry_script = R"(set out [lindex $argv 0]
wm title . "entrada Tk"
entry .e -width 60
pack .e
focus .e
set last ""
proc watch {} {
  global out last
  set now [.e get]
  if {$now ne $last} {
    set last $now
    set f [open $out.part w]
    fconfigure $f -translation lf -encoding utf-8
    puts -nonewline $f $now
    close $f
    file rename -force $out.part $out
  }
  after 20 watch
}
watch
)";

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TargetApplication::TargetApplication(TargetKind kind, TargetOptions options)
    : kind_(kind), options_(options), output_(folder_.file("received")) {
  const fs::path home = folder_.path() / "home";
  fs::create_directories(home);
  // A UTF-8 locale (xterm turns its UTF-8 mode on from it) and a home of its own, so that no
  // setting of an earlier run or of the user counts.
  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"XDG_CONFIG_HOME", (home / ".config").string()},
                                            {"XDG_CACHE_HOME", (home / ".cache").string()},
                                            {"XDG_DATA_HOME", (home / ".local/share").string()},
                                            {"GSETTINGS_BACKEND", "memory"},
                                            {"LANG", "C.UTF-8"},
                                            {"LC_ALL", "C.UTF-8"}};
  const std::string ready = folder_.file("ready");
  // The program in the terminal reads its terminal raw (no echo, no line editing, no
  // translation of line ends) and keeps every byte it reads.
  std::string reader = options.bracketed_paste ? "printf '\\033[?2004h'; " : "";
  reader += "stty raw -echo && : > '" + ready + "' && exec cat > '" + output_ + "'";
  std::vector<std::string> argv;
  switch (kind) {
    case TargetKind::xterm:
      argv = {"/usr/bin/xterm", "-e", "/bin/sh", "-c", reader};
      break;
    case TargetKind::vte_terminal:
      argv = {"/usr/bin/xfce4-terminal", "--disable-server", "-x", "/bin/sh", "-c", reader};
      break;
    case TargetKind::gtk_editor:
      std::ofstream(output_, std::ios::binary).flush();
      argv = {"/usr/bin/mousepad", output_};
      break;
    case TargetKind::tk_entry: {
      const std::string script = folder_.file("entry.tcl");
      std::ofstream(script) << entry_script;
      argv = {"/usr/bin/wish", script, output_};
      break;
    }
  }
  program_ = std::make_unique<Program>(argv, env);

  auto desktop = platform::Desktop::connect();
  if (!desktop) throw std::runtime_error("no X display");
  eventually([&] {
    // The window manager may still name the window of an application that just ended, whose
    // client number the server has given to this one: X-Resource then answers this pid.
    auto active = desktop->active_window();
    if (!active || !desktop->window_exists(*active)) return false;
    if (desktop->window_pid(*active) != program_->pid()) return false;
    if (is_terminal() && !fs::exists(ready)) return false;
    window_ = active;
    return true;
  });
}

TargetApplication::~TargetApplication() {
  program_->terminate();
}

std::string TargetApplication::as_received(const std::string& pasted) const {
  if (!is_terminal()) return pasted;
  std::string typed = pasted;
  for (char& c : typed) {
    if (c == '\n') c = '\r';
  }
  if (options_.bracketed_paste) typed = "\x1b[200~" + typed + "\x1b[201~";
  return typed;
}

std::string TargetApplication::read_output() const {
  return file_contents(output_);
}

std::string TargetApplication::received(std::size_t bytes, std::chrono::milliseconds timeout) {
  if (kind_ == TargetKind::gtk_editor) return saved_by_editor(timeout);
  eventually([&] { return read_output().size() >= bytes; }, timeout);
  return read_output();
}

// The editor marks its title with "*" once the paste is in the text; then Ctrl+S saves it
// and the mark goes.
std::string TargetApplication::saved_by_editor(std::chrono::milliseconds timeout) {
  auto desktop = platform::Desktop::connect();
  auto modified = [&] { return window_ && desktop->window_title(*window_, 511).starts_with("*"); };
  if (!eventually(modified, timeout)) return read_output();
  {
    Keyboard keyboard;
    auto control = keyboard.keycode_of(keysym_control_l);
    auto s = keyboard.keycode_of('s');
    keyboard.press(control);
    keyboard.press(s);
    keyboard.release(s);
    keyboard.release(control);
  }
  eventually([&] { return !modified(); }, timeout);
  return read_output();
}

}  // namespace quorvelin::testing
