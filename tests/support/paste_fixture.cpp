/*
 * Puts content on the clipboard for paste tests and reads back what is there. Plain text goes
 * through xclip, several targets at once through a test client that stays the owner as long as its
 * `RichClipboard` lives, and `ItemTable` supplies a copy function backed by a table of texts.
 */
#include "paste_fixture.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "command_output.hpp"
#include "platform/clipboard.hpp"
#include "test_client.hpp"

namespace quorvelin::testing {

std::string clipboard_text() {
  return command_output("xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null");
}

std::vector<std::string> clipboard_targets() {
  std::istringstream lines(command_output("xclip -selection clipboard -o -t TARGETS 2>/dev/null"));
  std::vector<std::string> targets;
  for (std::string line; std::getline(lines, line);) targets.push_back(line);
  return targets;
}

// Polls until the text reads back, up to 500 times with 5 ms pauses, then returns even if it never
// matched.
void set_clipboard_text(const std::string& text) {
  FILE* pipe = popen("xclip -selection clipboard -i -t UTF8_STRING", "w");
  if (!pipe) throw std::runtime_error("xclip");
  std::fwrite(text.data(), 1, text.size(), pipe);
  pclose(pipe);
  // xclip serves from a child of its own, which may own the selection a little later.
  for (int i = 0; i < 500 && clipboard_text() != text; ++i) usleep(5000);
}

// Each target's bytes go to a file of their own, passed to the client as "target=path". The
// constructor returns only once the selection is owned, so a test can paste straight away.
RichClipboard::RichClipboard(const std::map<std::string, std::string>& targets) {
  std::vector<std::string> args = {"own-clipboard"};
  for (const auto& [target, data] : targets) {
    char pattern[] = "/tmp/quorvelin-rich-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp");
    if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      throw std::runtime_error("write");
    }
    close(fd);
    files_.push_back(pattern);
    args.push_back(target + "=" + pattern);
  }
  owner_ = std::make_unique<TestClient>(args);
  // It prints "ready" once it owns the selection.
  if (owner_->next_line(std::chrono::seconds(20)) != "ready") {
    throw std::runtime_error("the clipboard owner did not start");
  }
}

RichClipboard::~RichClipboard() {
  // The owner goes before the files it was given.
  owner_.reset();
  for (const auto& file : files_) std::remove(file.c_str());
}

// The returned function keeps `this`, so the table must outlive it. Failed calls count in `calls_`
// too.
launcher::CopyItemToClipboard ItemTable::copier() {
  return [this](const std::string& id, bool) -> Result<void> {
    ++calls_;
    auto found = items_.find(id);
    if (found == items_.end()) return fail("Item não encontrado.");
    auto marker = marker_.lock_for_write();
    if (marker.broken()) return fail("Clipboard indisponível.");
    // Armed before the write, so the marker is already set when the clipboard changes, and
    // disarmed if no write took place. `marker` lives until the call returns, spanning both steps.
    marker.arm_text(found->second);
    auto* writer = platform::ClipboardWriter::instance();
    if (!writer || !writer->write_text(found->second)) {
      marker.disarm();
      return fail("Não foi possível acessar o clipboard. Tente novamente.");
    }
    return success();
  };
}

}  // namespace quorvelin::testing
