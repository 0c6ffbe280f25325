/*
 * Checks how pictures are saved, merged and read back, and what a failed save leaves behind. The
 * hash of the bytes decides identity: saving the same bytes again updates the one item and adds a
 * capture event, while a single changed bit makes a new item. save_image takes its time from the
 * clock, so the tests compare with a lower bound or first set old times by SQL. Tables are also
 * queried directly for what HistoryItem does not show.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store_fixture.hpp"
#include "support/clock.hpp"
#include "support/content_hash.hpp"

namespace quorvelin::storage {
namespace {

using ::std::nullopt;
using testing::capture_text;
using testing::exec;
using testing::query_int;
using testing::query_text;
using testing::StoreFixture;

// Far too short to be a decodable PNG; the store takes the bytes as they are, so the tests need no
// real picture.
const std::vector<std::uint8_t> kPicture = {0x89, 'P', 'N', 'G', 1, 2, 3};

// Expects exactly one image. With none it returns a default item, so that front() is not called on
// an empty list.
HistoryItem only_image(Store& store) {
  auto items = store.list_items("", "image", nullopt, nullopt);
  EXPECT_TRUE(items);
  EXPECT_EQ(items->size(), 1u);
  return items->empty() ? HistoryItem{} : items->front();
}

TEST(SaveImage, FirstCaptureInsertsAndRepeatKeepsTheItemAndThePicture) {
  StoreFixture f;
  Store& store = *f.store;
  // Read before the save, so created_at cannot be smaller even if the second changes in between.
  std::int64_t before = unix_now();
  auto first = store.save_image(kPicture, "nota fiscal", "ready", "viewer", "Foto 1");
  ASSERT_TRUE(first) << first.error();
  HistoryItem item = only_image(store);
  EXPECT_EQ(item.id.size(), 36u);
  EXPECT_EQ(item.content, "nota fiscal");
  EXPECT_EQ(item.copy_count, 1);
  EXPECT_EQ(item.use_count, 0);
  EXPECT_FALSE(item.favorite);
  EXPECT_FALSE(item.pinned);
  EXPECT_GE(item.created_at, before);
  EXPECT_EQ(item.created_at, item.updated_at);
  EXPECT_EQ(item.ocr_status, std::optional<std::string>("ready"));
  EXPECT_EQ(query_text(store, "SELECT hash FROM items"), content_hash(kPicture));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM items WHERE last_used_at IS NULL"), 1);
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM capture_events"), 1);

  // Pretend the first capture was long ago and the user worked with the item since.
  ASSERT_TRUE(exec(store,
                   "UPDATE items SET created_at=100,updated_at=100,favorite=1,pinned=1,"
                   "use_count=5,last_used_at=150"));
  // The repeat overwrites text, source and OCR status, and moves updated_at from 100 to now.
  // created_at, the flags and the use data belong to the item's past and must stay.
  auto repeat = store.save_image(kPicture, "", "failed", "browser", "Foto 2");
  ASSERT_TRUE(repeat) << repeat.error();
  HistoryItem again = only_image(store);
  EXPECT_EQ(again.id, item.id);
  EXPECT_EQ(again.kind, "image");
  EXPECT_EQ(again.copy_count, 2);
  EXPECT_EQ(again.created_at, 100);
  EXPECT_GE(again.updated_at, before);
  EXPECT_EQ(again.content, "");  // a failed recognition replaces the earlier text
  EXPECT_EQ(again.source_app, "browser");
  EXPECT_EQ(again.source_title, "Foto 2");
  EXPECT_TRUE(again.favorite);
  EXPECT_TRUE(again.pinned);
  EXPECT_EQ(again.use_count, 5);
  EXPECT_EQ(again.ocr_status, std::optional<std::string>("failed"));
  EXPECT_EQ(query_int(store, "SELECT last_used_at FROM items"), 150);
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM images"), 1);
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM capture_events"), 2);
  auto png = store.image_png(item.id);
  ASSERT_TRUE(png);
  EXPECT_EQ(*png, kPicture);

  // The index follows the new text.
  auto old_text = store.list_items("fiscal", "all", nullopt, nullopt);
  ASSERT_TRUE(old_text);
  EXPECT_TRUE(old_text->empty());
  auto by_app = store.list_items("browser", "all", nullopt, nullopt);
  ASSERT_TRUE(by_app);
  EXPECT_EQ(by_app->size(), 1u);
}

TEST(SaveImage, PicturesDifferingInAnyByteAreTwoItemsAndNeverMergeWithText) {
  StoreFixture f;
  Store& store = *f.store;
  auto other = kPicture;
  // Flips the lowest bit of the last byte, 3 to 2; the length stays the same.
  other.back() ^= 1;
  ASSERT_TRUE(store.save_image(kPicture, "", "empty", "viewer", "Foto"));
  ASSERT_TRUE(store.save_image(other, "", "empty", "viewer", "Foto"));
  // A text whose bare hash equals the picture's digest stays its own item.
  std::string digest = content_hash(kPicture).substr(6);
  ASSERT_TRUE(exec(store,
                   "INSERT INTO items(id,kind,content,hash,created_at,updated_at) "
                   "VALUES('t','text','x','" +
                       digest + "',1,1)"));
  ASSERT_TRUE(store.save_image(kPicture, "", "empty", "viewer", "Foto"));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM items WHERE kind='image'"), 2);
  EXPECT_EQ(query_int(store, "SELECT copy_count FROM items WHERE hash='" + digest + "'"), 1);
  // kPicture was saved twice and other once, so the highest count is 2.
  EXPECT_EQ(query_int(store, "SELECT max(copy_count) FROM items WHERE kind='image'"), 2);
}

TEST(ImagePng, OnlyImageItemsHaveAPicture) {
  StoreFixture f;
  Store& store = *f.store;
  std::string text = capture_text(store, {.content = "só texto"});
  ASSERT_TRUE(store.save_image({}, "", "empty", "viewer", "Vazia"));
  std::string empty_picture = query_text(store, "SELECT id FROM items WHERE kind='image'");
  for (const std::string& id : {text, std::string("no-such-id"), std::string("")}) {
    auto png = store.image_png(id);
    ASSERT_FALSE(png) << id;
    EXPECT_EQ(png.error(), "Imagem não encontrada.") << id;
  }
  // An empty picture is still a picture: the call succeeds with no bytes, unlike the error given
  // for a text or an unknown id.
  auto png = store.image_png(empty_picture);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->empty());
}

TEST(SaveImage, FailingWriteLeavesNothingOfTheCall) {
  StoreFixture f;
  Store& store = *f.store;
  ASSERT_TRUE(store.save_image(kPicture, "primeira", "ready", "viewer", "Foto"));
  std::string before = testing::dump_database(store);

  // A full disk: the file may not grow, and a large picture needs new pages.
  std::int64_t pages = query_int(store, "PRAGMA page_count");
  ASSERT_EQ(query_int(store, "PRAGMA max_page_count=" + std::to_string(pages)), pages);
  // Even with SQLite's largest page, 65,536 bytes, this picture needs five pages. The fixed seed
  // gives the same bytes in every run.
  std::vector<std::uint8_t> large(300'000);
  std::mt19937 random(7);
  for (auto& byte : large) byte = static_cast<std::uint8_t>(random());
  auto failed = store.save_image(large, "segunda", "ready", "viewer", "Foto grande");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Falha ao salvar imagem.");
  EXPECT_EQ(testing::dump_database(store), before);

  // The store goes on working once there is room again.
  ASSERT_GT(query_int(store, "PRAGMA max_page_count=1000000"), pages);
  // The very call that failed now succeeds, so the failure left no open transaction or
  // half-written row in its way.
  ASSERT_TRUE(store.save_image(large, "segunda", "ready", "viewer", "Foto grande"));
  EXPECT_EQ(query_int(store, "SELECT count(*) FROM items"), 2);
}

}  // namespace
}  // namespace quorvelin::storage
