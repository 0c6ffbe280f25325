/*
 * Gives the paste tests a clipboard they can read, fill and own from outside the program. Reading
 * and plain writing go through the xclip command, while RichClipboard starts a separate owner
 * process that offers several targets at once. ItemTable stands in for the item copy of the real
 * program and follows the same order: marker first, then the clipboard.
 */
#include "paste_fixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/clipboard.hpp"

// POSIX leaves this declaration to the program. The spawned owner gets the same environment and so
// finds the same display.
extern char** environ;

namespace quorvelin::testing {
namespace {

// Reads to the end of the output, joining blocks of up to 4096 bytes. If the command cannot be
// started the answer is empty, just like no output.
std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Looks from the running executable, not the working directory. An executable in /b/tests/launcher
// finds /b/tests/platform by the first candidate, one in /b/out/bin finds it by the second.
std::filesystem::path owner_tool() {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (auto candidate : {self / ".." / "platform", self / ".." / ".." / "tests" / "platform"}) {
    auto tool = candidate / "clipboard_owner_tool";
    if (std::filesystem::exists(tool)) return tool;
  }
  throw std::runtime_error("clipboard_owner_tool not found");
}

}  // namespace

std::string clipboard_text() {
  return command_output("xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null");
}

std::vector<std::string> clipboard_targets() {
  std::istringstream lines(command_output("xclip -selection clipboard -o -t TARGETS 2>/dev/null"));
  std::vector<std::string> targets;
  for (std::string line; std::getline(lines, line);) targets.push_back(line);
  return targets;
}

// Returns once the text reads back, or after 500 polls with pauses of 5 ms, about 2.5 seconds plus
// the reads.
void set_clipboard_text(const std::string& text) {
  FILE* pipe = popen("xclip -selection clipboard -i -t UTF8_STRING", "w");
  if (!pipe) throw std::runtime_error("xclip");
  std::fwrite(text.data(), 1, text.size(), pipe);
  pclose(pipe);
  // xclip serves from a child of its own, which may own the selection a little later.
  for (int i = 0; i < 500 && clipboard_text() != text; ++i) usleep(5000);
}

RichClipboard::RichClipboard(const std::map<std::string, std::string>& targets) {
  std::vector<std::string> args = {owner_tool().string()};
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
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change until the process has
  // been started.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the write end, or the read below would not see the end of
  // the pipe when the owner dies early.
  close(out[1]);
  if (started != 0) throw std::runtime_error("cannot start the clipboard owner");
  // It prints "ready" once it owns the selection.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  if (line != "ready") throw std::runtime_error("the clipboard owner did not start");
}

RichClipboard::~RichClipboard() {
  if (pid_ > 0) {
    // Waiting after the signal reaps the owner, and its files are removed only when it can no
    // longer read them.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  for (const auto& file : files_) std::remove(file.c_str());
}

// The function captures this table, so the table must outlive it. It counts calls that fail as
// well. The marker is set under its lock and the lock is held through the write, so a listener
// cannot compare in between; a failed write empties the marker again.
launcher::CopyItemToClipboard ItemTable::copier() {
  return [this](const std::string& id, bool) -> Result<void> {
    ++calls_;
    auto found = items_.find(id);
    if (found == items_.end()) return fail("Item não encontrado.");
    auto marker = state_.skip.lock();
    if (marker.broken()) return fail("Clipboard indisponível.");
    *marker = found->second;
    auto* writer = platform::ClipboardWriter::instance();
    if (!writer || !writer->write_text(found->second)) {
      *marker = std::nullopt;
      return fail("Não foi possível acessar o clipboard. Tente novamente.");
    }
    return success();
  };
}

}  // namespace quorvelin::testing
