/*
 * Checks executable_name against real processes. RunningCopy puts a copy of sleep under the wanted
 * name into a temporary folder, starts it and waits until that name is reported; the tests then
 * compare the reported name, and the destructor ends the process.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace quorvelin::platform {
namespace {

namespace fs = std::filesystem;

// A copy of sleep(1) under a chosen name, running until the fixture ends.
class RunningCopy {
 public:
  explicit RunningCopy(const std::string& file_name) {
    path_ = folder_.path() / file_name;
    fs::copy_file("/bin/sleep", path_);
    fs::permissions(path_, fs::perms::owner_all);
    std::string program = path_.string();
    char seconds[] = "30";
    char* argv[] = {program.data(), seconds, nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Wait until the exec has replaced the child's image.
    for (int i = 0; i < 200 && executable_name(pid_) != fs::path(file_name).stem(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~RunningCopy() {
    // The check matters: kill with -1 would signal every process it may, and with 0 the test's own
    // process group.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  const fs::path& path() const { return path_; }

 private:
  quorvelin::testing::TempFolder folder_;
  fs::path path_;
  pid_t pid_ = -1;
};

TEST(ExecutableName, DropsOnlyTheLastExtension) {
  RunningCopy copy("editor.portable.exe");
  EXPECT_EQ(executable_name(copy.pid()), "editor.portable");
}

TEST(ExecutableName, KeepsANameWithoutExtension) {
  RunningCopy copy("quorvelin");
  EXPECT_EQ(executable_name(copy.pid()), "quorvelin");
}

TEST(ExecutableName, ARemovedFileKeepsItsName) {
  RunningCopy copy("updated.bin");
  // Linux adds " (deleted)" to the exe link in /proc once the file is gone; the reported name must
  // not show it.
  fs::remove(copy.path());
  EXPECT_EQ(executable_name(copy.pid()), "updated");
}

TEST(ExecutableName, LeadingDotIsPartOfTheName) {
  RunningCopy copy(".hidden");
  EXPECT_EQ(executable_name(copy.pid()), ".hidden");
}

TEST(ExecutableName, UnreadableProcessesGiveEmpty) {
  EXPECT_EQ(executable_name(0), "");
  EXPECT_EQ(executable_name(-1), "");
  pid_t child = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);  // reaped: the pid names no process now
  EXPECT_EQ(executable_name(child), "");
}

}  // namespace
}  // namespace quorvelin::platform
