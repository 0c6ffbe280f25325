/*
 * Checks the storage report against figures obtained in other ways: byte counts worked out by
 * hand, sizes read from the file system and SQLite's own page counters. Most tests fill the
 * fixture's store or its folder, collect a report and compare its fields, and two also check the
 * JSON made from it. A figure that cannot be measured must stay apart from a measured zero: a
 * missing folder counts 0, while a folder that cannot be listed gives no value, written as null.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "retention/cleanup_run.hpp"
#include "retention/storage_report.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

namespace fs = std::filesystem;
using testing::item;
using testing::RetentionStoreTest;
using testing::TempFolder;
using testing::text_of_bytes;

// Creates the parent folders first, so callers can name deep paths directly. The stream is a
// temporary that closes at the end of its statement, so the full size is on disk on return.
void write_file(const fs::path& path, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'c');
}

std::uint64_t size_or_zero(const fs::path& path) {
  // With an error code a missing file does not throw and counts 0, which the side files need, as
  // they may not exist.
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

class StorageReportTest : public RetentionStoreTest {
 protected:
  StorageReport report() {
    auto made = collect_storage_usage(*store_);
    EXPECT_TRUE(made) << made.error();
    // On failure the test goes on with a default report, since reading the value of a failed
    // result is not allowed.
    return made ? *made : StorageReport{};
  }
  // Sums the sizes from the file system, independently of the code under test, so that the report
  // has something to be compared with.
  std::uint64_t files_now() {
    const auto db = database_path();
    return size_or_zero(db) + size_or_zero(db.string() + "-wal") +
           size_or_zero(db.string() + "-shm");
  }
};

TEST_F(StorageReportTest, AnEmptyHistory) {
  const auto usage = report().usage;
  EXPECT_EQ(usage.item_count, 0u);
  EXPECT_EQ(usage.content_bytes, 0u);
  EXPECT_EQ(usage.text_bytes, 0u);
  EXPECT_EQ(usage.image_bytes, 0u);
  EXPECT_GT(usage.database_bytes, 0u);
  EXPECT_EQ(usage.database_bytes, files_now());
  EXPECT_EQ(usage.cache_bytes, std::optional<std::uint64_t>(0));  // no "EBWebView" yet
}

TEST_F(StorageReportTest, CountsItemsAndBytesInUtf8) {
  insert(item("ten", 1, "ç" + text_of_bytes(8)));  // 10 bytes, 9 characters
  // "ã" takes two bytes in UTF-8, so this text has 2 + 18 = 20. The three texts add up to 10 + 20
  // + 30 = 60, and the image's 777 bytes bring the content to 837. Only this item is pinned, so
  // the protected bytes are its 20.
  auto pinned = item("twenty", 2, "ã" + text_of_bytes(18));
  pinned.pinned = true;
  insert(pinned);
  insert(item("thirty", 3, text_of_bytes(30)));
  insert(item("shot", 4, "", "image"));
  insert_image("shot", 777);
  store_policy_text(serialize_policy(Policy{true, 7, std::nullopt, 5'000'000}));

  const auto made = report();
  const auto& usage = made.usage;
  EXPECT_EQ(usage.item_count, 4u);
  EXPECT_EQ(usage.image_count, 1u);
  EXPECT_EQ(usage.protected_count, 1u);
  EXPECT_EQ(usage.content_bytes, 60u + 777u);
  EXPECT_EQ(usage.text_bytes, 60u);
  EXPECT_EQ(usage.image_bytes, 777u);
  EXPECT_EQ(usage.protected_bytes, 20u);
  EXPECT_EQ(made.policy, (Policy{true, 7, std::nullopt, 5'000'000}));

  const auto json = serialize_storage_report(made);
  // Searching backwards from position 0 can only match at the start, so this is a prefix check. It
  // stops before the value of databaseBytes, which depends on the files.
  EXPECT_EQ(json.rfind(R"({"policy":{"automatic":true,"imageDays":7,"textDays":null,)"
                       R"("maxBytes":5000000},"usage":{"itemCount":4,"imageCount":1,)"
                       R"("protectedCount":1,"contentBytes":837,"imageBytes":777,)"
                       R"("textBytes":60,"protectedBytes":20,"databaseBytes":)",
                       0),
            0u)
      << json;
}

TEST_F(StorageReportTest, ReusableBytesAreReported) {
  // Writes 30 texts of 20,000 bytes, 600,000 in all, so that deleting them leaves whole pages
  // free.
  for (int i = 0; i < 30; ++i) insert(item("big-" + std::to_string(i), i, text_of_bytes(20'000)));
  exec("DELETE FROM items");
  const auto usage = report().usage;
  EXPECT_EQ(usage.reusable_bytes, static_cast<std::uint64_t>(query_int("PRAGMA freelist_count") *
                                                             query_int("PRAGMA page_size")));
  EXPECT_GT(usage.reusable_bytes, 0u);
}

TEST_F(StorageReportTest, TheWebViewFolderIsSummedWithoutFollowingLinks) {
  const fs::path cache = folder_.path() / "EBWebView";
  write_file(cache / "a.bin", 1000);
  write_file(cache / "Default" / "Cache" / "b.bin", 2345);
  write_file(cache / "Default" / "c.bin", 7);
  fs::create_directories(cache / "empty");

  TempFolder elsewhere;
  // Large enough to show at once if a link were followed: the expected sum is only 1000 + 2345 + 7
  // = 3352.
  write_file(elsewhere.path() / "large.bin", 5'000'000);
  fs::create_directory_symlink(elsewhere.path(), cache / "linked-folder");
  fs::create_symlink(elsewhere.path() / "large.bin", cache / "Default" / "linked-file");
  fs::create_symlink(cache / "missing", cache / "dangling");

  EXPECT_EQ(report().usage.cache_bytes, std::optional<std::uint64_t>(1000 + 2345 + 7));
  EXPECT_EQ(directory_bytes(elsewhere.path() / "nothing-here"), std::optional<std::uint64_t>(0));
}

// A subfolder that cannot be listed, built and measured by an unprivileged user (root could
// list it anyway): 0 when the measure is none, as the exit status.
int measure_unlistable_tree() {
  std::string pattern = (fs::temp_directory_path() / "unlistable-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name from
  // here on.
  if (!::mkdtemp(pattern.data())) return 2;
  const fs::path top = fs::path(pattern) / "EBWebView";
  write_file(top / "open" / "x.bin", 10);
  write_file(top / "locked" / "y.bin", 10);
  ::chmod((top / "locked").c_str(), 0);
  const auto measured = directory_bytes(top);
  ::chmod((top / "locked").c_str(), 0700);
  std::error_code ignored;
  // Removal comes after the mode is back at 0700, because a folder without permissions cannot be
  // emptied by its unprivileged owner. The error code keeps a failed removal from throwing.
  fs::remove_all(pattern, ignored);
  return measured ? 1 : 0;
}

TEST(DirectoryBytes, AFolderThatCannotBeListedGivesNoFigure) {
  // Giving up root cannot be undone, so it happens in a child process and the test process keeps
  // its rights.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since a process that has left root may no longer change it. Status 3
    // means the rights could not be dropped, 2 that no folder was made, and 1 that a figure came
    // back. _exit leaves without running the exit handlers inherited from the test program.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(measure_unlistable_tree());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  StorageUsage usage;
  usage.cache_bytes = std::nullopt;
  EXPECT_NE(serialize_storage_usage(usage).find(R"("cacheBytes":null,"reusableBytes":0})"),
            std::string::npos);
}

TEST_F(StorageReportTest, DatabaseFilesAreTheFileAndItsTwoSideFiles) {
  insert(item("a", 1, text_of_bytes(50'000)));
  EXPECT_EQ(database_file_bytes(hold().file_name()), files_now());
  EXPECT_GT(size_or_zero(database_path().string() + "-wal"), 0u);
  // Missing side files count 0.
  TempFolder other;
  write_file(other.path() / "x.db", 4096);
  EXPECT_EQ(database_file_bytes((other.path() / "x.db").string()), 4096u);
  EXPECT_EQ(database_file_bytes(std::string()), 0u);
}

TEST_F(StorageReportTest, IsMadeWhileAnotherStorageOperationHoldsTheFlag) {
  // The claim lives until the end of the test, so the flag is still taken while the report is
  // made.
  auto claim = BusyClaim::take(state_.busy);
  ASSERT_TRUE(claim);
  EXPECT_TRUE(collect_storage_usage(*store_));
}

}  // namespace
}  // namespace quorvelin::retention
