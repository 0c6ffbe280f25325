/*
 * Checks the activity overview, which joins two different counts: totals over the whole history,
 * and captures per local date within a half-open range. BerlinTime sets the process time zone so
 * that days of 23 and 25 hours can be tested, and utc() builds the instants without depending on
 * that zone. Dates without captures do not appear in the day list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace quorvelin::storage {
namespace {

using testing::capture_text;
using testing::exec;
using testing::StoreFixture;

// Runs the test under a time zone with daylight-saving changes, then restores the old one.
class BerlinTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (old) old_tz_ = old;
    // Tells an unset TZ from one set to an empty string; the two are restored differently.
    had_tz_ = old != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps the zone it last read, so without this call later tests in the process
    // could still see Berlin time.
    tzset();
  }

 private:
  std::string old_tz_;
  bool had_tz_ = false;
};

std::vector<std::pair<std::string, std::int64_t>> days_of(const ActivityOverview& overview) {
  std::vector<std::pair<std::string, std::int64_t>> days;
  for (const auto& day : overview.days) days.emplace_back(day.day, day.count);
  return days;
}

// UTC seconds of a date and time (for building instants independently of the zone).
std::int64_t utc(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC; mktime would apply the zone set by the fixture.
  return static_cast<std::int64_t>(timegm(&tm));
}

TEST_F(BerlinTime, DaysAreLocalDatesAcrossMidnightAndTheSpringChange) {
  StoreFixture f;
  Store& store = *f.store;
  // Berlin is UTC+1 until 2025-03-30 01:00 UTC, UTC+2 after.
  const std::int64_t start = utc(2025, 3, 28, 23, 0);                     // 2025-03-29 00:00 local
  const std::int64_t end = utc(2025, 3, 31, 22, 0);                       // 2025-04-01 00:00 local
  capture_text(store, {.content = "a", .at = start});                     // 29th, at start
  capture_text(store, {.content = "b", .at = utc(2025, 3, 29, 22, 59)});  // 29th 23:59
  capture_text(store, {.content = "b", .at = utc(2025, 3, 29, 23, 1)});   // 30th 00:01
  capture_text(store, {.content = "c", .at = utc(2025, 3, 30, 0, 59, 59)});  // 30th 01:59:59
  capture_text(store, {.content = "c", .at = utc(2025, 3, 30, 1, 0)});       // 30th 03:00
  capture_text(store, {.content = "d", .at = utc(2025, 3, 30, 21, 59)});     // 30th 23:59
  // The 30th lasts 23 hours, from 23:00 to 22:00 UTC. With the winter offset kept, this capture
  // would be at 23:01 and still count for the 30th.
  capture_text(store, {.content = "d", .at = utc(2025, 3, 30, 22, 1)});      // 31st 00:01
  capture_text(store, {.content = "e", .at = end});                          // at end: not counted
  capture_text(store, {.content = "f", .at = start - 1});                    // before start
  ASSERT_TRUE(exec(store, "UPDATE items SET favorite=1 WHERE content IN ('a','b')"));
  ASSERT_TRUE(exec(store, "UPDATE items SET use_count=3 WHERE content='c'"));
  ASSERT_TRUE(store.save_image({1}, "", "empty", "viewer", "Foto"));

  auto overview = store.overview(start, end);
  ASSERT_TRUE(overview) << overview.error();
  // Counts items, not captures: the texts a to f and the image, including e and f outside the
  // range. The day counts below also add up to 7, but by coincidence: they are the captures of a,
  // b, c and d.
  EXPECT_EQ(overview->total, 7);
  EXPECT_EQ(overview->favorites, 2);
  EXPECT_EQ(overview->images, 1);
  EXPECT_EQ(overview->uses, 3);
  using Days = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(days_of(*overview), (Days{{"2025-03-29", 2}, {"2025-03-30", 4}, {"2025-03-31", 1}}));
  EXPECT_EQ(to_json(*overview).dump(),
            "{\"total\":7,\"favorites\":2,\"images\":1,\"uses\":3,\"days\":["
            "{\"day\":\"2025-03-29\",\"count\":2},{\"day\":\"2025-03-30\",\"count\":4},"
            "{\"day\":\"2025-03-31\",\"count\":1}]}");
}

TEST_F(BerlinTime, TheRepeatedHourOfTheAutumnChangeCountsOnOneDate) {
  StoreFixture f;
  Store& store = *f.store;
  // 02:30 local happens twice on 2025-10-26: at 00:30 UTC (summer) and 01:30 UTC (winter).
  capture_text(store, {.content = "x", .at = utc(2025, 10, 26, 0, 30)});
  capture_text(store, {.content = "x", .at = utc(2025, 10, 26, 1, 30)});
  // The offset is taken for the instant itself: with the summer offset, 22:59 UTC would already be
  // 00:59 on the 27th.
  capture_text(store, {.content = "y", .at = utc(2025, 10, 26, 22, 59)});  // 23:59 winter
  capture_text(store, {.content = "y", .at = utc(2025, 10, 26, 23, 0)});   // 27th 00:00
  auto overview = store.overview(utc(2025, 10, 1, 0, 0), utc(2025, 11, 1, 0, 0));
  ASSERT_TRUE(overview);
  using Days = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(days_of(*overview), (Days{{"2025-10-26", 3}, {"2025-10-27", 1}}));
}

TEST(Overview, TotalsCoverTheWholeHistoryAndAnEmptyRangeHasNoDays) {
  StoreFixture f;
  Store& store = *f.store;
  auto empty = store.overview(0, 1'000'000'000'000);
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_json(*empty).dump(),
            "{\"total\":0,\"favorites\":0,\"images\":0,\"uses\":0,\"days\":[]}");
  capture_text(store, {.content = "um", .at = 5'000});
  capture_text(store, {.content = "dois", .at = 6'000});
  // Both captures lie before this range, yet the total still counts them.
  auto outside = store.overview(10'000, 20'000);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->total, 2);
  EXPECT_TRUE(outside->days.empty());
  // A start after the end is not an error; it is treated like a range without captures.
  auto reversed = store.overview(20'000, 0);
  ASSERT_TRUE(reversed);
  EXPECT_TRUE(reversed->days.empty());
}

}  // namespace
}  // namespace quorvelin::storage
