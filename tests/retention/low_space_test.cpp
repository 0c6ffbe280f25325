// Cleanups on a database whose file system is nearly full: a small tmpfs of its own, in a
// mount namespace of this test process (it needs CAP_SYS_ADMIN; without it the tests skip).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "retention/automatic_cleanup.hpp"
#include "retention/cleanup_preview.hpp"
#include "retention/cleanup_run.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

namespace fs = std::filesystem;
using testing::item;
using testing::RecordingSink;
using testing::RetentionStoreTest;
using testing::TempFolder;

constexpr std::int64_t kDay = 86'400;
constexpr int kExpired = 3000;

class LowSpaceTest : public RetentionStoreTest {
 protected:
  // A history of kExpired items past a 7-day limit (the first ten of them also past a 30-day
  // limit) and one recent item, built on the ordinary temporary folder and then moved alone
  // onto a tmpfs that leaves `free_space_` beside it.
  void SetUp() override {
    store_policy_text(serialize_policy(Policy{true, 7, 7, std::nullopt}));
    exec("BEGIN");
    for (int i = 0; i < kExpired; ++i) {
      insert(item("old-" + std::to_string(i), clock_.wall - (i < 10 ? 40 : 20) * kDay + i,
                  "palavra" + std::to_string(i) + " " + std::string(1500, 'x')));
    }
    insert(item("recent", clock_.wall - kDay));
    exec("COMMIT");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    store_.reset();

    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
    }
    const auto size = fs::file_size(database_path()) + free_space_;
    const std::string options = "size=" + std::to_string(size) + ",mode=0700";
    ASSERT_EQ(::mount("tmpfs", small_.path().c_str(), "tmpfs", 0, options.c_str()), 0)
        << std::strerror(errno);
    mounted_ = true;
    fs::copy_file(database_path(), small_database());
    auto opened = storage::Store::open(small_database().string());
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
  }
  void TearDown() override {
    store_.reset();
    if (mounted_) ::umount2(small_.path().c_str(), MNT_DETACH);
  }
  fs::path small_database() const { return small_.path() / "quorvelin.db"; }
  std::uintmax_t log_bytes() const { return fs::file_size(small_database().string() + "-wal"); }
  std::uintmax_t free_bytes() const {
    struct statvfs stats {};
    EXPECT_EQ(::statvfs(small_.path().c_str(), &stats), 0);
    return static_cast<std::uintmax_t>(stats.f_bavail) * stats.f_frsize;
  }
  // A capture of a text of 500 KB is stored.
  bool capture_fits() {
    insert(item("captured", clock_.wall, "copiado " + std::string(500'000, 'y')));
    return item_exists("captured");
  }

  // Less than a compaction writes through the log.
  std::uintmax_t free_space_ = 2 * 1024 * 1024;
  TempFolder small_;
  bool mounted_ = false;
};

// Room for the first batches of a large deletion.
class RoomyLowSpaceTest : public LowSpaceTest {
 protected:
  RoomyLowSpaceTest() { free_space_ = 16 * 1024 * 1024; }
};

// Less free space than the deletion of a single item writes to the log.
class NoSpaceTest : public LowSpaceTest {
 protected:
  NoSpaceTest() { free_space_ = 64 * 1024; }
};

// The disk fills up in the middle of a large deletion: what the batches before committed
// is in the database file already, so the log's space can still be given back.
TEST_F(RoomyLowSpaceTest, ADiskFilledMidwayStillGetsTheLogsSpaceBack) {
  const auto filler = small_.path() / "filler";
  std::int64_t left_midway = 0;
  while_cleaning([&] { automatic_cleanup_pass(sink_, *store_, state_); },
                 [&](storage::Connection&, std::int64_t left) {
                   left_midway = left;
                   // Another program takes all but 16 KB of the free space.
                   const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
                   ASSERT_GE(fd, 0);
                   const auto room = static_cast<off_t>(free_bytes()) - 16 * 1024;
                   EXPECT_EQ(::posix_fallocate(fd, 0, room), 0);
                   ::close(fd);
                 });
  EXPECT_GT(left_midway, 1);
  ASSERT_FALSE(sink_.events().empty());
  EXPECT_EQ(sink_.events().back(),
            (RecordingSink::Event{std::string("main"), "capture-error",
                                  "Não foi possível concluir a limpeza automática do histórico."}));
  EXPECT_EQ(log_bytes(), 0u);
  EXPECT_GE(free_bytes(), 16u * 1024);
  fs::remove(filler);
  EXPECT_TRUE(capture_fits());
}

TEST_F(NoSpaceTest, ADeletionThatDoesNotFitGivesTheLogsSpaceBack) {
  const auto free_before = free_bytes();
  automatic_cleanup_pass(sink_, *store_, state_);
  EXPECT_EQ(sink_.events(), (std::vector<RecordingSink::Event>{
                                {std::string("main"), "capture-error",
                                 "Não foi possível concluir a limpeza automática do histórico."}}));
  EXPECT_EQ(item_count(), kExpired + 1);
  EXPECT_EQ(log_bytes(), 0u);
  EXPECT_GE(free_bytes(), free_before);
}

TEST_F(LowSpaceTest, ACompactionThatFillsTheDiskWarnsAndGivesTheLogsSpaceBack) {
  // A confirmed cleanup of a few items, whose compaction rewrites the whole file.
  store_policy_text(serialize_policy(Policy{false, 30, 30, std::nullopt}));
  const auto free_before = free_bytes();
  auto preview = preview_cleanup_blocking(*store_, state_);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->item_count, 10u);
  auto done = cleanup_history_blocking(sink_, *store_, state_, preview->token);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->deleted_count, 10u);
  EXPECT_FALSE(done->compacted);
  EXPECT_EQ(done->warning, std::optional<std::string>(kCompactionWarning));
  EXPECT_EQ(log_bytes(), 0u);
  EXPECT_GE(free_bytes() + 64 * 1024, free_before);
  EXPECT_TRUE(capture_fits());
}

}  // namespace
}  // namespace quorvelin::retention
