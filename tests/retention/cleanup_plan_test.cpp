/*
 * Checks which items a cleanup plan picks, in what order, and how its counts and byte totals come
 * out. Items past their age limit are planned first; if the rest still exceeds the quota, the walk
 * adds the least recently active ones until it fits. Pinned and favorite items stay out of the
 * plan but still count as retained bytes. The tests also compare the plan read for running with
 * the whole plan, and check the figures a preview derives from a plan.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "retention/cleanup_plan.hpp"
#include "retention/cleanup_preview.hpp"
#include "retention_fixture.hpp"

namespace quorvelin::retention {
namespace {

using testing::item;
using testing::ItemRow;
using testing::RetentionStoreTest;
using testing::text_of_bytes;

constexpr std::int64_t kDay = 86'400;

class CleanupPlanTest : public RetentionStoreTest {
 protected:
  // A failed computation is recorded and an empty plan returned, so the test goes on without
  // reading a missing value. The store is held only until the return, which lets callers take
  // their own hold afterwards.
  CleanupPlan plan(const Policy& policy) {
    auto held = hold();
    auto made = compute_cleanup_plan(held, policy, now());
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : CleanupPlan{};
  }
  std::int64_t now() const { return clock_.wall.load(); }
  // Keeps the plan's order, so comparing with a list of ids checks the order of deletion as well
  // as the selection.
  static std::vector<std::string> ids(const CleanupPlan& plan) {
    std::vector<std::string> out;
    for (const auto& planned : plan.planned) out.push_back(planned.id);
    return out;
  }
};

// An item exactly 30 days (2,592,000 seconds) old stays and one a second older is planned; the
// same holds for images at 7 days.
TEST_F(CleanupPlanTest, AgeLimitsAreExactToTheSecond) {
  insert(item("text-at-limit", now() - 30 * kDay));
  insert(item("text-past-limit", now() - 30 * kDay - 1));
  insert(item("image-at-limit", now() - 7 * kDay, "", "image"));
  insert(item("image-past-limit", now() - 7 * kDay - 1, "", "image"));
  // Eight days is past the image limit, but kinds other than "image" follow the 30-day limit, so
  // this item stays.
  insert(item("url-past-image-limit", now() - 8 * kDay, "https://x", "url"));
  auto used = item("used-lately", now() - 100 * kDay);
  // The last use counts as activity: captured 100 days ago but used yesterday, the item is one day
  // old for the limit.
  used.last_used_at = now() - kDay;
  insert(used);
  auto pinned = item("pinned-for-years", now() - 5 * 365 * kDay, text_of_bytes(40));
  pinned.pinned = true;
  insert(pinned);
  auto favorite = item("favorite-for-years", now() - 5 * 365 * kDay, text_of_bytes(2));
  favorite.favorite = true;
  insert(favorite);

  const auto made = plan(Policy{false, 7, 30, std::nullopt});
  // The text comes first because its last activity is 30 days back, against 7 for the image.
  EXPECT_EQ(ids(made), (std::vector<std::string>{"text-past-limit", "image-past-limit"}));
  EXPECT_EQ(made.expired_count, 2u);
  EXPECT_EQ(made.quota_count, 0u);
  EXPECT_EQ(made.protected_count, 2u);
  // Everything not planned stays, the protected items' 42 bytes included.
  EXPECT_EQ(made.retained_bytes, 1u + 0u + 9u + 1u + 40u + 2u);
  for (const auto& planned : made.planned) EXPECT_FALSE(planned.is_protected);

  EXPECT_TRUE(plan(Policy{false, std::nullopt, std::nullopt, std::nullopt}).planned.empty());
}

// The plan an automatic pass carries out, read through the index on updated_at, plans the
// same items in the same order as the whole plan.
TEST_F(CleanupPlanTest, ThePlanToRunMatchesTheWholePlan) {
  const std::int64_t at_seven = now() - 7 * kDay;
  const std::int64_t at_thirty = now() - 30 * kDay;
  const std::int64_t at_ninety = now() - 90 * kDay;
  int serial = 0;
  auto add = [&](std::int64_t at, const std::string& kind, auto&& change) {
    // Ids count down, so insertion order cannot stand in for sorting by id. The three tied items
    // at the end get item-892, item-891 and item-890, the reverse of their id order.
    auto row = item("item-" + std::to_string(1000 - serial++), at, "texto", kind);
    change(row);
    insert(row);
    if (kind == "image") insert_image(row.id, 10);
  };
  auto plain = [](ItemRow&) {};
  for (std::int64_t at : {at_seven, at_thirty, at_ninety}) {
    for (const char* kind : {"text", "image", "url", "code"}) {
      // The list needs a single element type, so the literals carry an L to match std::int64_t
      // where that is long.
      for (std::int64_t offset : {-100 * kDay, -1L, 0L, 1L}) add(at + offset, kind, plain);
      add(at - 1, kind, [](ItemRow& row) { row.pinned = true; });
      add(at - 1, kind, [](ItemRow& row) { row.favorite = true; });
      // Captured long ago but used lately, and used exactly at the limit.
      add(at - 100 * kDay, kind, [&](ItemRow& row) { row.last_used_at = at + 1; });
      // The limit itself still counts as recent: this item stays under the matching limit, while
      // the next one, used a second earlier, expires.
      add(at - 100 * kDay, kind, [&](ItemRow& row) { row.last_used_at = at; });
      add(at - 100 * kDay, kind, [&](ItemRow& row) { row.last_used_at = at - 1; });
    }
  }
  // Ties of activity and creation are ordered by id.
  for (int i = 0; i < 3; ++i) add(at_ninety - 5, i % 2 ? "image" : "text", plain);
  // Without free pages the compact_bytes comparison below could pass on two zeros.
  make_free_pages(200'000);

  const std::optional<std::uint32_t> limits[] = {std::nullopt, 7, 30, 90};
  for (const auto& image_days : limits) {
    for (const auto& text_days : limits) {
      const Policy policy{true, image_days, text_days, std::nullopt};
      SCOPED_TRACE(serialize_policy(policy));
      const auto whole = plan(policy);
      // plan() above has its own hold on the store, which has ended before this one begins.
      auto held = hold();
      auto to_run = compute_cleanup_plan_to_run(held, policy, now());
      ASSERT_TRUE(to_run) << to_run.error();
      EXPECT_EQ(ids(*to_run), ids(whole));
      EXPECT_EQ(to_run->expired_count, whole.expired_count);
      EXPECT_EQ(to_run->quota_count, 0u);
      EXPECT_EQ(to_run->compact_bytes, whole.compact_bytes);
      EXPECT_GT(to_run->compact_bytes, 0u);
      // The id check above does not stop the test, so the loop is bounded by both sizes in case
      // the plans differ in length.
      for (std::size_t i = 0; i < whole.planned.size() && i < to_run->planned.size(); ++i) {
        const auto& a = whole.planned[i];
        const auto& b = to_run->planned[i];
        EXPECT_EQ(std::tie(a.updated_at, a.last_used_at, a.copy_count, a.use_count, a.bytes),
                  std::tie(b.updated_at, b.last_used_at, b.copy_count, b.use_count, b.bytes));
      }
    }
  }
  // With a quota it is the whole plan.
  const Policy quota{true, 30, 90, 1'000'000};
  const auto whole = plan(quota);
  auto held = hold();
  auto to_run = compute_cleanup_plan_to_run(held, quota, now());
  ASSERT_TRUE(to_run);
  EXPECT_EQ(ids(*to_run), ids(whole));
  // Compared only for the quota policy; the loop over the age limits leaves retained_bytes out.
  EXPECT_EQ(to_run->retained_bytes, whole.retained_bytes);
}

// The total is 1,500,000 bytes. With a quota of 999,999, removing "oldest" leaves 1,000,000, one
// byte too many, so "middle" goes as well and 500,000 remain.
TEST_F(CleanupPlanTest, QuotaWalkStopsOnceTheHistoryFits) {
  insert(item("oldest", 100, text_of_bytes(500'000)));
  insert(item("middle", 200, text_of_bytes(500'000)));
  insert(item("newest", 300, text_of_bytes(500'000)));
  struct Case {
    std::uint64_t quota;
    std::vector<std::string> planned;
    std::uint64_t retained;
  } cases[] = {
      {1'000'000, {"oldest"}, 1'000'000},  // exactly at the quota is enough
      {999'999, {"oldest", "middle"}, 500'000},
      {1'500'000, {}, 1'500'000},
      {1, {"oldest", "middle", "newest"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quota);
    const auto made = plan(Policy{false, std::nullopt, std::nullopt, c.quota});
    EXPECT_EQ(ids(made), c.planned);
    EXPECT_EQ(made.quota_count, c.planned.size());
    EXPECT_EQ(made.expired_count, 0u);
    EXPECT_EQ(made.retained_bytes, c.retained);
  }
}

TEST_F(CleanupPlanTest, ProtectedItemsStayAndStillCountAgainstTheQuota) {
  auto pinned = item("pinned", 10, text_of_bytes(1'200'000));
  pinned.pinned = true;
  insert(pinned);
  insert(item("a", 20, text_of_bytes(100'000)));
  insert(item("b", 30, text_of_bytes(100'000)));
  // The preview below takes no policy argument and reads the stored one, so the same quota has to
  // be saved first.
  store_policy_text(serialize_policy(Policy{false, std::nullopt, std::nullopt, 1'000'000}));

  const auto made = plan(Policy{false, std::nullopt, std::nullopt, 1'000'000});
  EXPECT_EQ(ids(made), (std::vector<std::string>{"a", "b"}));
  // The walk removes both unprotected items and still ends over the quota: 1,400,000 - 200,000 =
  // 1,200,000, all of it pinned. The preview reports the 200,000 excess as over_limit_bytes.
  EXPECT_EQ(made.retained_bytes, 1'200'000u);
  EXPECT_EQ(made.protected_count, 1u);

  auto preview = preview_cleanup_blocking(*store_, state_);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->over_limit_bytes, 200'000u);
  EXPECT_EQ(preview->item_count, 2u);
  EXPECT_EQ(preview->text_count, 2u);
  EXPECT_EQ(preview->content_bytes, 200'000u);
}

// The id prefixes work against the creation dates: "0-created-later" would win by id, but
// "9-created-earlier" was created ten days before it and goes first. Only the two items created 50
// days ago are decided by id, whatever their kind.
TEST_F(CleanupPlanTest, TiesGoToTheOlderCreationThenTheSmallerId) {
  // Same last activity: the older creation first, then ids in byte order.
  auto later_created = item("0-created-later", now() - 40 * kDay);
  later_created.created_at = now() - 60 * kDay;
  auto earlier_created = item("9-created-earlier", now() - 40 * kDay);
  earlier_created.created_at = now() - 70 * kDay;
  auto image = item("5-b-image", now() - 40 * kDay, "", "image");
  image.created_at = now() - 50 * kDay;
  auto text = item("5-a-text", now() - 40 * kDay);
  text.created_at = now() - 50 * kDay;
  for (const auto& row : {later_created, earlier_created, image, text}) insert(row);
  insert_image("5-b-image", 10);

  const std::vector<std::string> order{"9-created-earlier", "0-created-later", "5-a-text",
                                       "5-b-image"};
  EXPECT_EQ(ids(plan(Policy{false, 7, 7, std::nullopt})), order);  // all by age
  // Quota that needs all but one item gone: the quota walk follows the same order.
  const auto quota = plan(Policy{false, std::nullopt, std::nullopt, 10});
  EXPECT_EQ(ids(quota),
            (std::vector<std::string>{"9-created-earlier", "0-created-later", "5-a-text"}));
}

TEST_F(CleanupPlanTest, ExpiredItemsComeBeforeQuotaItems) {
  insert(item("old-text", now() - 20 * kDay, text_of_bytes(800'000)));
  insert(item("newer-image", now() - 8 * kDay, "", "image"));
  insert_image("newer-image", 600'000);
  insert(item("new-text", now() - kDay, text_of_bytes(300'000)));

  // The image goes by age and leaves 1,100,000 bytes, still over the quota, so the walk takes
  // "old-text" and 300,000 remain. The text is the older item but has no age limit here, so it
  // comes second.
  const auto made = plan(Policy{false, 7, std::nullopt, 1'000'000});
  EXPECT_EQ(ids(made), (std::vector<std::string>{"newer-image", "old-text"}));
  EXPECT_EQ(made.expired_count, 1u);
  EXPECT_EQ(made.quota_count, 1u);
  EXPECT_EQ(made.retained_bytes, 300'000u);
}

TEST_F(CleanupPlanTest, CandidatesCountUtf8BytesAndImageData) {
  insert(item("accents", 10, "çã"));         // 4 bytes, 2 characters
  insert(item("shot", 20, "olá", "image"));  // 4 bytes of text
  insert_image("shot", 1234);
  insert(item("capital-kind", 30, "", "Image"));  // not an image
  auto candidates = hold().cleanup_candidates();
  ASSERT_TRUE(candidates) << candidates.error();
  ASSERT_EQ(candidates->size(), 3u);
  // The indexes rely on the candidates coming oldest first: activity at 10, 20 and 30.
  EXPECT_EQ((*candidates)[0].bytes, 4u);
  EXPECT_FALSE((*candidates)[0].is_image);
  EXPECT_EQ((*candidates)[1].bytes, 4u + 1234u);
  EXPECT_TRUE((*candidates)[1].is_image);
  EXPECT_FALSE((*candidates)[2].is_image);
}

TEST_F(CleanupPlanTest, ReusableBytesAreTheFreePages) {
  for (int i = 0; i < 50; ++i) insert(item("big-" + std::to_string(i), i, text_of_bytes(20'000)));
  // Deleting the rows puts their emptied pages on SQLite's freelist, and the assertion below makes
  // sure there is something to measure.
  exec("DELETE FROM items");
  const auto free_pages = query_int("PRAGMA freelist_count");
  const auto page_size = query_int("PRAGMA page_size");
  ASSERT_GT(free_pages, 0);
  EXPECT_EQ(hold().reusable_bytes(), static_cast<std::uint64_t>(free_pages * page_size));
}

}  // namespace
}  // namespace quorvelin::retention
