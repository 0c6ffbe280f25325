// With a compositor on the screen, transparent windows get an alpha visual and their pages
// paint on the transparent ground (no opaque class). A program of its own: the compositor
// runs for the whole X server of this program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <thread>

#include "shell_harness.hpp"
#include "window_inspection.hpp"

namespace quorvelin::shell::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

bool compositor_running() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const char name[] = "_NET_WM_CM_S0";
  auto* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
  bool owned = false;
  if (atom) {
    auto* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    owned = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
  }
  xcb_disconnect(connection);
  return owned;
}

TEST(ShellComposited, TransparentWindowsGetAnAlphaVisual) {
  pid_t compositor = fork();
  if (compositor == 0) {
    execlp("xcompmgr", "xcompmgr", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The compositor has taken the screen once the _NET_WM_CM_S0 selection has an owner.
  ASSERT_TRUE(eventually(compositor_running));

  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    for (const auto& [name, page] : harness.calls()) {
      if (name != "page_ready") continue;
      EXPECT_THAT(page["rootClasses"].get<std::string>(), Not(HasSubstr("opaque-window")))
          << page["label"];
    }
    auto id = *app.native_window("floating");
    EXPECT_THAT(quorvelin::testing::xwininfo(id), HasSubstr("Depth: 32"));
  });
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
  ASSERT_TRUE(code.ok()) << code.error();
}

}  // namespace
}  // namespace quorvelin::shell::testing
