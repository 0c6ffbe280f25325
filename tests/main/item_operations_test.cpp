/*
 * Runs the item operations against a real store in a temporary folder and reads the outcome back
 * with SQL or compares the exact error sentence. The failure tests depend on their order: input
 * and SQL failures come first, then a lock is broken, which later calls in that test keep
 * reporting. Where two causes of failure are present at once, the sentence answered shows which
 * check runs first.
 */
#include <gtest/gtest.h>

#include "app_stand_in.hpp"
#include "clipboard/app_state.hpp"
#include "main/item_operations.hpp"
#include "platform/codecs/png_codec.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

class ItemOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { store = open_store(folder.path()); }
  std::string count(const std::string& sql) { return query_text(*store, sql); }
  // The status follows the text: "ready" when there is some, "empty" otherwise. The id is read
  // from the image row with the highest rowid, so the image just saved must be the newest.
  std::string image_item(const std::vector<std::uint8_t>& png, const std::string& text = "") {
    auto saved = store->save_image(png, text, text.empty() ? "empty" : "ready", "app", "title");
    if (!saved) throw std::runtime_error("image not saved");
    return query_text(*store, "SELECT id FROM items WHERE kind='image' ORDER BY rowid DESC");
  }
  // Members are destroyed in reverse order, so the fixture lets go of the store before the folder
  // holding its database is removed.
  TempFolder folder;
  std::shared_ptr<storage::Store> store;
  clipboard::AppState state;
};

// Six RGBA pixels whose red runs 0, 40, up to 200, which still fits a byte.
platform::RgbaImage small_image() {
  platform::RgbaImage image{3, 2, {}};
  for (int i = 0; i < 6; ++i) {
    image.pixels.insert(image.pixels.end(), {std::uint8_t(40 * i), 7, 200, 255});
  }
  return image;
}

TEST_F(ItemOperationsTest, MutateTogglesFlagsAndDeletesWithEverythingAttached) {
  auto id = insert_item(*store, "text", "alpha beta");
  // Counted after the insert, so the later comparison sees only what the toggles add.
  auto events = count("SELECT count(*) FROM capture_events");

  ASSERT_TRUE(mutate_item(*store, id, "favorite"));
  EXPECT_EQ(count("SELECT favorite FROM items WHERE id='" + id + "'"), "1");
  ASSERT_TRUE(mutate_item(*store, id, "favorite"));
  EXPECT_EQ(count("SELECT favorite FROM items WHERE id='" + id + "'"), "0");
  ASSERT_TRUE(mutate_item(*store, id, "pin"));
  EXPECT_EQ(count("SELECT pinned FROM items WHERE id='" + id + "'"), "1");
  EXPECT_EQ(count("SELECT count(*) FROM capture_events"), events);  // toggles add none
  // Updating the row must leave exactly one index entry, neither lost nor doubled.
  EXPECT_EQ(count("SELECT count(*) FROM search WHERE search MATCH 'alpha'"), "1");

  ASSERT_TRUE(mutate_item(*store, id, "delete"));
  EXPECT_EQ(count("SELECT count(*) FROM items"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM capture_events"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM search WHERE search MATCH 'alpha'"), "0");

  EXPECT_TRUE(mutate_item(*store, "no-such-id", "delete"));  // no row is still success
}

TEST_F(ItemOperationsTest, MutateFailures) {
  auto id = insert_item(*store, "text", "x");
  // Actions match exactly: another case, a trailing blank or an empty string is refused.
  for (const char* action : {"Favorite", "PIN", "delete ", "", "remove"}) {
    auto result = mutate_item(*store, id, action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Ação inválida.");
  }
  // The trigger refuses updates only, so the pin fails in its SQL while the delete further down
  // meets a different failure.
  ASSERT_TRUE(exec(
      *store, "CREATE TRIGGER refuse BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT,'no'); END"));
  EXPECT_EQ(mutate_item(*store, id, "pin").error(), "Falha ao atualizar item.");
  // The search index check's own sentence is answered unchanged.
  ASSERT_TRUE(exec(*store, "DROP TABLE settings"));
  EXPECT_EQ(mutate_item(*store, id, "delete").error(), "Falha ao verificar índice de busca.");
  // The trigger and the dropped table are still in place, yet the lock's sentence is answered, so
  // the lock is taken before any SQL.
  break_lock(*store);
  EXPECT_EQ(mutate_item(*store, id, "pin").error(), "Banco indisponível.");
  EXPECT_EQ(mutate_item(*store, id, "bogus").error(), "Ação inválida.");  // before the lock
}

TEST_F(ItemOperationsTest, ClearHistoryRemovesEveryItemAndRaisesTheGeneration) {
  // This item becomes both favorite and pinned, because neither flag may spare it from the
  // clearing.
  auto favourite = insert_item(*store, "text", "one");
  insert_item(*store, "url", "https://example.com");
  ASSERT_TRUE(mutate_item(*store, favourite, "favorite"));
  ASSERT_TRUE(mutate_item(*store, favourite, "pin"));
  image_item(platform::encode_png(small_image()));
  ASSERT_TRUE(store->set_setting("ignored_apps", "keepass"));

  ASSERT_TRUE(clear_history_body(*store, state));
  EXPECT_EQ(state.generation.load(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM items"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM images"), "0");
  EXPECT_EQ(count("SELECT count(*) FROM capture_events"), "0");
  EXPECT_EQ(store->get_setting("ignored_apps"), "keepass");
}

TEST_F(ItemOperationsTest, ClearHistoryFailures) {
  insert_item(*store, "text", "one");
  ASSERT_TRUE(exec(
      *store, "CREATE TRIGGER refuse BEFORE DELETE ON items BEGIN SELECT RAISE(ABORT,'no'); END"));
  EXPECT_EQ(clear_history_body(*store, state).error(), "Falha ao limpar histórico.");
  // The generation goes up even though the delete was refused and the row remains.
  EXPECT_EQ(state.generation.load(), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM items"), "1");

  break_lock(*store);
  EXPECT_EQ(clear_history_body(*store, state).error(), "Banco indisponível.");
  EXPECT_EQ(state.generation.load(), 2u);  // raised before the store was tried

  try {
    // The exception destroys the guard while unwinding, which leaves the capture lock broken. The
    // store's lock is broken too, so the capture sentence below shows that this lock comes first,
    // and the unchanged generation that it is taken before the raise.
    auto held = state.capture_lock.lock();
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(clear_history_body(*store, state).error(), "Captura indisponível.");
  EXPECT_EQ(state.generation.load(), 2u);
}

TEST(Base64, MatchesTheStandardVectors) {
  // The lengths cover both paddings and none: one byte gives two signs, two give one, three give
  // none. The last case has sextets 63, 63, 59, 61, hence "//79", which pins the alphabet with the
  // slash.
  const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                  {"f", "Zg=="},
                                                                  {"fo", "Zm8="},
                                                                  {"foo", "Zm9v"},
                                                                  {"foob", "Zm9vYg=="},
                                                                  {"fooba", "Zm9vYmE="},
                                                                  {"foobar", "Zm9vYmFy"},
                                                                  {"\xff\xfe\xfd", "//79"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64(std::vector<std::uint8_t>(plain.begin(), plain.end())), encoded);
  }
  // No line breaks however long the data.
  EXPECT_EQ(base64(std::vector<std::uint8_t>(3000, 0x41)).find('\n'), std::string::npos);
}

TEST_F(ItemOperationsTest, ImageDataUrlServesTheStoredBytesEvenWhenCorrupt) {
  // These bytes cannot be decoded as an image, so a match proves they are passed on without
  // decoding.
  std::vector<std::uint8_t> corrupt = {0x89, 'P', 'N', 'G', 1, 2, 3};
  auto id = image_item(corrupt, "ocr text");
  auto url = image_data_url(*store, id);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "data:image/png;base64," + base64(corrupt));

  auto text = insert_item(*store, "text", "no image");
  auto missing = image_data_url(*store, text);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), store->image_png(text).error());
}

TEST_F(ItemOperationsTest, CopyFailuresLeaveTheUseCountAndClearTheMarker) {
  auto text = insert_item(*store, "text", "hello");
  // The no-break and ideographic spaces make sure that Unicode blanks also count as no text. Only
  // the plain copy refuses this item; the other gets as far as the clipboard.
  auto blank = insert_item(*store, "text", " \n\t\u00a0\u3000");
  auto corrupt = image_item({0x89, 'P', 'N', 'G', 0, 0});
  // Inserted as a bare row, so the item exists but has no stored image bytes.
  auto bare_image = insert_item(*store, "image", "");

  // A PNG header that declares 20,000 x 20,000 pixels: refused from the header alone.
  auto big = platform::encode_png(small_image());
  // Width starts at byte 16 and height at byte 20, both big-endian: 0x4e20 is 78 * 256 + 32 =
  // 20,000.
  big[16] = 0, big[17] = 0, big[18] = 0x4e, big[19] = 0x20;
  big[20] = 0, big[21] = 0, big[22] = 0x4e, big[23] = 0x20;
  auto oversized = image_item(big);

  struct Case {
    std::string id;
    bool plain;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"no-such-id", false, "Item não encontrado."},
      {blank, true, "Este item não contém texto para colar."},
      {corrupt, true, "Este item não contém texto para colar."},  // image without OCR text
      {corrupt, false, "Imagem inválida."},
      {oversized, false, "Imagem inválida."},
      {bare_image, false, "Imagem não encontrada."},
      // No clipboard reachable: a failed write clears the marker.
      {text, false, "Não foi possível acessar o clipboard. Tente novamente."},
      {blank, false, "Não foi possível acessar o clipboard. Tente novamente."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " " + c.sentence);
    // An older marker is armed so that a failed copy has something to clear; the check after the
    // loop sees what the last case left.
    state.skip.lock_for_write().arm_text("earlier");
    auto result = copy_item_to_clipboard(*store, state, c.id, c.plain, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.sentence);
  }
  EXPECT_EQ(count("SELECT sum(use_count) FROM items"), "0");
  EXPECT_FALSE(state.skip.armed().has_value());

  try {
    auto held = state.skip.lock_for_write();
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(copy_item_to_clipboard(*store, state, text, false, nullptr).error(),
            "Clipboard indisponível.");
  EXPECT_EQ(copy_item_to_clipboard(*store, state, "no-such-id", false, nullptr).error(),
            "Item não encontrado.");  // the item is read before the marker is locked
  // The marker's lock is still broken here, so the answer shows that the store is reached first.
  break_lock(*store);
  EXPECT_EQ(copy_item_to_clipboard(*store, state, text, false, nullptr).error(),
            "Banco indisponível.");
}

}  // namespace
}  // namespace quorvelin::testing
