// Ctrl+V that the X server refuses: a display without the XTest extension, managed by
// openbox, stands in for a target that does not accept synthetic input.
#include <gtest/gtest.h>

#include "active_window.hpp"
#include "clipboard/app_state.hpp"
#include "launcher/paste.hpp"
#include "launcher/show_launcher.hpp"
#include "main/wiring.hpp"
#include "paste_fixture.hpp"
#include "private_display.hpp"
#include "quick_paste_stand_in.hpp"
#include "test_window.hpp"

namespace quorvelin::launcher {
namespace {

using testing::becomes_active;

TEST(PasteWithoutSyntheticInput, AnswersTheBlockedSentenceWithTheItemOnTheClipboard) {
  // Before any X connection of this program: every one of them goes to this display.
  testing::PrivateDisplay display("XTEST", true);
  testing::QuickPasteStandIn app;
  testing::ItemTable items(app.state<clipboard::AppState>(), {{"item", "bloqueado"}});
  testing::TestWindow editor({.title = "administrador"});
  auto desktop = platform::Desktop::connect();
  ASSERT_TRUE(becomes_active(*desktop, editor.window()));
  show_launcher(quick_paste_of(app));

  auto result = paste_item(quick_paste_of(app), std::string("item"), false, items.copier());
  EXPECT_EQ(result.error(),
            "O sistema bloqueou a colagem. O item está no clipboard; use Ctrl+V no destino "
            "(aplicativos como administrador podem bloquear).");
  EXPECT_EQ(testing::clipboard_text(), "bloqueado");
  EXPECT_TRUE(editor.pastes().empty());
  auto events = app.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "paste-failed");
  // The refusal left this thread's X connection usable.
  platform::Desktop* own = platform::Desktop::for_this_thread();
  ASSERT_NE(own, nullptr);
  EXPECT_FALSE(own->send_chord(platform::PasteChord::ctrl_v));
  own->release_chord(platform::PasteChord::ctrl_v);
  EXPECT_FALSE(own->broken());
}

}  // namespace
}  // namespace quorvelin::launcher
