// The program's one folder for run-time files: used again by every start, private to the
// user, and never entered through a link or when others may enter it.
#include "shell/runtime_folder.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace quorvelin::shell {
namespace {

// Points XDG_RUNTIME_DIR at a new temporary folder for each test, so whatever write_runtime_file
// leaves there can be listed and compared in full.
class RuntimeFolder : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", base_.c_str(), 1); }
  void TearDown() override {
    // The environment belongs to the whole process: without this, a later test would inherit the
    // path of a folder already removed. Unsetting TMPDIR is harmless in tests that never set it.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
  }

  // Every name under the base folder, relative to it, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_)) {
      found.push_back(std::filesystem::relative(entry.path(), base_).string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  static std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    // lstat describes a link itself and not its target. The mask drops the file type bits, and a
    // missing path gives 0, which matches none of the expected modes.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  quorvelin::testing::TempFolder folder_;
  // Must stay below folder_, because members are initialised in the order of their declaration.
  const std::filesystem::path& base_ = folder_.path();
};

TEST_F(RuntimeFolder, EveryStartReplacesTheOneFileInTheOneFolder) {
  // "segundo" is one byte shorter than "primeiro", so the rounds cover both a shorter and a longer
  // replacement. The exact listing afterwards also shows that no temporary file stays behind.
  for (const char* bytes : {"primeiro", "segundo", "terceiro"}) {
    auto file = write_runtime_file("tray-icon.png", bytes);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->path, base_ / "quorvelin" / "tray-icon.png");
    // An empty run_folder means the shared folder was used and the caller has nothing to remove.
    EXPECT_TRUE(file->run_folder.empty());
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"quorvelin", "quorvelin/tray-icon.png"}));
  EXPECT_EQ(text_of(base_ / "quorvelin" / "tray-icon.png"), "terceiro");
  EXPECT_EQ(mode_of(base_ / "quorvelin"), 0700u);
  EXPECT_EQ(mode_of(base_ / "quorvelin" / "tray-icon.png"), 0600u);
}

TEST_F(RuntimeFolder, WithoutAnAbsoluteRuntimeFolderTheUsersFolderInTheTemporaryFolder) {
  // The user id keeps users of one temporary folder apart: for id 1000 the name is
  // "quorvelin-1000".
  const auto expected = base_ / ("quorvelin-" + std::to_string(::geteuid()));
  // Three values that cannot be used: empty, relative, and absolute but missing.
  for (const char* runtime : {"", "relative/run", "/no/such/folder"}) {
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    setenv("TMPDIR", base_.c_str(), 1);
    auto file = write_runtime_file("tray-icon.png", "x");
    ASSERT_TRUE(file) << runtime << ": " << file.error();
    EXPECT_EQ(file->path, expected / "tray-icon.png") << runtime;
  }
  // The unset variable is the fourth case. TMPDIR still holds the value from the loop, so this
  // write must land in the same folder, and the listing shows one folder and one file after four
  // writes.
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(write_runtime_file("tray-icon.png", "x"));
  EXPECT_EQ(entries(), (std::vector<std::string>{expected.filename().string(),
                                                 expected.filename().string() + "/tray-icon.png"}));
}

TEST_F(RuntimeFolder, ALinkOrAFolderOthersMayEnterIsNotUsed) {
  const auto elsewhere = base_ / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  // The preparations only run inside the loop, one at a time, because all of them create the same
  // name.
  const Case cases[] = {
      {"a link to another folder",
       [&] { std::filesystem::create_directory_symlink(elsewhere, base_ / "quorvelin"); }},
      {"a folder open to others",
       [&] {
         std::filesystem::create_directory(base_ / "quorvelin");
         ::chmod((base_ / "quorvelin").c_str(), 0755);
       }},
      {"a file", [&] { std::ofstream(base_ / "quorvelin") << "not a folder"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto file = write_runtime_file("tray-icon.png", "icone");
    ASSERT_TRUE(file) << file.error();
    // A private folder of this run's own instead, which the caller takes away.
    EXPECT_EQ(file->run_folder.parent_path(), base_);
    EXPECT_NE(file->run_folder, base_ / "quorvelin");
    EXPECT_EQ(file->path, file->run_folder / "tray-icon.png");
    EXPECT_EQ(mode_of(file->run_folder), 0700u);
    EXPECT_EQ(text_of(file->path), "icone");
    // Stays empty only if nothing was written through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // symlink_status does not follow links, so only a real folder is looked into here. For the
    // link the check of elsewhere does that work, and a plain file has no entries to look at.
    const auto named = std::filesystem::symlink_status(base_ / "quorvelin").type();
    if (named == std::filesystem::file_type::directory) {
      EXPECT_TRUE(std::filesystem::is_empty(base_ / "quorvelin"));
    }
    std::filesystem::remove_all(file->run_folder);
    // Frees the name for the next case. remove_all deletes a link itself and not its target, so
    // elsewhere survives the first round.
    std::filesystem::remove_all(base_ / "quorvelin");
  }
}

}  // namespace
}  // namespace quorvelin::shell
