/*
 * Runs the helper program as a child process with its standard output on a pipe, and hands that
 * output out one line at a time. Bytes read past a line wait in pending_ for the next call. The
 * destructor ends the child and reaps it.
 */
#include "test_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace quorvelin::testing {

std::filesystem::path test_client_program() {
  return QUORVELIN_TEST_CLIENT;
}

TestClient::TestClient(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {test_client_program().string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes as descriptor
  // 1 stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int started = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read can report end of file once the child is gone.
  close(out[1]);
  if (started != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  out_ = out[0];
}

TestClient::~TestClient() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  close(out_);
}

std::string TestClient::next_line(std::chrono::milliseconds wait) {
  // One deadline covers all the reads, so output arriving in fragments cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      // With "ready\nsav" pending, this returns "ready" and keeps "sav".
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[256];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace quorvelin::testing
