/*
 * Runs the test client as a separate process and drives it with text lines over two pipes. The
 * constructor starts it and waits for its "ready"; after that `offer` and `activate` each send one
 * command and read one answer, so calls must not overlap. Content travels in files of a temporary
 * folder, which the destructor removes once the process has ended.
 */
#include "other_application.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "test_client.hpp"

namespace quorvelin::testing {

OtherApplication::OtherApplication(const std::string& title, const std::string& executable_name) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quorvelin-helper-XXXXXX").string();
  // `mkdtemp` fills in the X's in place. On failure `ready_` stays false and there is nothing for
  // the destructor to undo.
  if (!mkdtemp(pattern.data())) return;
  folder_ = pattern;
  executable_ = test_client_program();
  if (!executable_name.empty()) {
    auto copy = folder_ / executable_name;
    std::filesystem::copy_file(executable_, copy);
    executable_ = copy;
  }

  int in[2], out[2];
  // Close-on-exec drops the pipe ends when the helper starts, except the copies `dup2` makes as
  // its standard input and output, which don't inherit the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::string program = executable_.string();
    execl(program.c_str(), program.c_str(), "app", "--title", title.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if `execl` fails. `_exit` avoids flushing output buffers inherited from the
    // parent, which then reads end of file and stays not ready.
    _exit(127);
  }
  // The parent must not keep the helper's ends: with the write end open here, `read_line` would
  // not see end of file when the helper dies.
  close(in[0]);
  close(out[1]);
  to_helper_ = in[1];
  from_helper_ = out[0];
  ready_ = read_line() == "ready";
}

OtherApplication::~OtherApplication() {
  if (pid_ > 0) {
    send("quit");
    close(to_helper_);
    // 200 tries 10 ms apart give the helper about two seconds to quit before it is killed; the
    // wait after the kill reaps it.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (from_helper_ >= 0) close(from_helper_);
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

void OtherApplication::send(const std::string& line) {
  std::string data = line + "\n";
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t wrote = write(to_helper_, data.data() + done, data.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

// A line of the helper's answer; empty after 20 s without one.
std::string OtherApplication::read_line() {
  for (;;) {
    // One read can bring several lines or half of one; the rest stays in `buffered_` for the next
    // pass or call.
    if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    pollfd fd{from_helper_, POLLIN, 0};
    if (poll(&fd, 1, 20000) <= 0) return {};
    char chunk[256];
    ssize_t got = read(from_helper_, chunk, sizeof chunk);
    if (got <= 0) return {};
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

std::int64_t OtherApplication::offer(
    const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string command = "offer";
  for (const auto& [target, content] : targets) {
    // The running number gives each content a new file, so a later offer doesn't overwrite the
    // files of an earlier one.
    auto file = folder_ / ("content-" + std::to_string(files_++));
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the helper hears of it.
    std::ofstream(file, std::ios::binary) << content;
    command += " " + target + " " + file.string();
  }
  send(command);
  std::string answer = read_line();
  if (!answer.starts_with("owned ")) return -1;
  // "owned 123" gives 123, the text after the 6 characters of "owned ".
  return std::stoll(answer.substr(6));
}

std::int64_t OtherApplication::offer_png(const std::vector<std::uint8_t>& png) {
  return offer({{"image/png", std::string(png.begin(), png.end())}});
}

bool OtherApplication::activate() {
  send("activate");
  return read_line() == "ready";
}

bool xclip_text(const std::string& text) {
  FILE* pipe = popen("xclip -selection clipboard -target UTF8_STRING -i", "w");
  if (!pipe) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), pipe) == text.size();
  // xclip stays behind as the owner and serves the text until another program takes over.
  return pclose(pipe) == 0 && written;
}

}  // namespace quorvelin::testing
