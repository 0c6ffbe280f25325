// Copying items back onto the real X clipboard, read back by another process (xclip).
#include <gtest/gtest.h>

#include "app_stand_in.hpp"
#include "clipboard/app_state.hpp"
#include "desktop_session.hpp"
#include "main/item_operations.hpp"
#include "platform/codecs/png_codec.hpp"
#include "store_fixture.hpp"
#include "temp_folder.hpp"

namespace quorvelin::testing {
namespace {

// Calls the copy operation directly with a store and a state, so no app or dispatcher takes part.
// The state lives as long as the test, which lets one copy replace the marker that an earlier one
// armed.
class CopyItemTest : public ::testing::Test {
 protected:
  void SetUp() override { store = open_store(folder.path()); }
  TempFolder folder;
  std::shared_ptr<storage::Store> store;
  clipboard::AppState state;
};

TEST_F(CopyItemTest, TextGoesOnTheClipboardWithTheMarkerArmedAndTheUseCounted) {
  // Line break, accents, curly quotes, an emoji and a tab must come back byte for byte, so any
  // conversion away from UTF-8 would show.
  const std::string content = "linha 1\nação “aspas” 🎉\tfim";
  auto id = insert_item(*store, "code", content, 1700000000);
  ASSERT_TRUE(copy_item_to_clipboard(*store, state, id, false));
  EXPECT_EQ(state.skip.armed(), content);
  EXPECT_EQ(run_command("xclip -selection clipboard -o"), content);
  EXPECT_EQ(query_text(*store, "SELECT use_count FROM items"), "1");
  auto used = std::stoll(query_text(*store, "SELECT last_used_at FROM items"));
  EXPECT_GT(used, 1700000000);
  // Putting an item back counts as a use, not as a new copy: the copy count, the update time and
  // the number of capture events stay as they were after the insert.
  EXPECT_EQ(query_text(*store, "SELECT copy_count||','||updated_at FROM items"), "1,1700000000");
  EXPECT_EQ(query_text(*store, "SELECT count(*) FROM capture_events"), "1");

  // Plain copy counts the use the same way.
  ASSERT_TRUE(copy_item_to_clipboard(*store, state, id, true));
  EXPECT_EQ(query_text(*store, "SELECT use_count FROM items"), "2");
}

TEST_F(CopyItemTest, AnImageGoesOnTheClipboardAsTheSamePixels) {
  platform::RgbaImage image{5, 3, {}};
  // Fills the 5 by 3 pixels with differing values; the last, i = 14, is 238, 241, 90, 142. Alpha
  // runs from 128 to 142, so lost or premultiplied transparency would alter the result.
  for (std::uint32_t i = 0; i < 15; ++i) {
    image.pixels.insert(image.pixels.end(),
                        {std::uint8_t(i * 17), std::uint8_t(255 - i), 90, std::uint8_t(128 + i)});
  }
  auto png = platform::encode_png(image);
  ASSERT_TRUE(store->save_image(png, "texto reconhecido", "ready", "app", "title"));
  auto id = query_text(*store, "SELECT id FROM items");

  ASSERT_TRUE(copy_item_to_clipboard(*store, state, id, false));
  EXPECT_EQ(state.skip.armed().value().substr(0, 6), "image:");
  auto targets = run_command("xclip -selection clipboard -t TARGETS -o");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("image/png"), std::string::npos);
  EXPECT_NE(targets->find("image/bmp"), std::string::npos);
  auto served = run_command("xclip -selection clipboard -t image/png -o");
  ASSERT_TRUE(served);
  // Compares decoded pixels instead of PNG bytes, because equal pictures may be encoded
  // differently.
  auto decoded = platform::decode_png(std::vector<std::uint8_t>(served->begin(), served->end()),
                                      platform::ImageLimits{});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 5u);
  EXPECT_EQ(decoded->height, 3u);
  EXPECT_EQ(decoded->pixels, image.pixels);

  // Plain copy of the image puts its recognised text instead.
  ASSERT_TRUE(copy_item_to_clipboard(*store, state, id, true));
  EXPECT_EQ(run_command("xclip -selection clipboard -o"), "texto reconhecido");
  EXPECT_EQ(state.skip.armed(), "texto reconhecido");
}

TEST_F(CopyItemTest, APlainCopyWithoutTextLeavesTheClipboardAlone) {
  // Known text is copied first, so the last check can tell an untouched clipboard from an emptied
  // one.
  auto id = insert_item(*store, "text", "antes");
  ASSERT_TRUE(copy_item_to_clipboard(*store, state, id, false));
  // Text made only of white space counts as no text.
  auto blank = insert_item(*store, "text", "  \n ");
  EXPECT_EQ(copy_item_to_clipboard(*store, state, blank, true).error(),
            "Este item não contém texto para colar.");
  EXPECT_EQ(run_command("xclip -selection clipboard -o"), "antes");
}

}  // namespace
}  // namespace quorvelin::testing
