// The shell on a real X server (Xvfb + openbox): windows, pages, commands and events.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "shell_harness.hpp"
#include "window_inspection.hpp"

namespace quorvelin::shell::testing {
namespace {

using quorvelin::testing::mapped;
using quorvelin::testing::xprop;
using quorvelin::testing::xwininfo_field;
using ::testing::HasSubstr;
using ::testing::Not;

// The mask drops the file type, so a directory stored as 040700 gives 0700. A path that can't be
// read gives 0, which equals no expected mode, so a missing directory fails the comparison.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

TEST(ShellWindows, BuiltHiddenWithTheirConfiguredProperties) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    // A failed ASSERT returns from this callback only. The checks on the exit code after run still
    // execute.
    ASSERT_TRUE(harness.wait_for_pages());
    EXPECT_EQ(app.window_labels(), (std::vector<std::string>{"main", "launcher", "floating"}));
    std::map<std::string, unsigned long> ids;
    for (const auto& label : app.window_labels()) {
      EXPECT_FALSE(app.is_visible(label)) << label;
      // Asserted before use because the id is dereferenced next. The ids are kept by label for the
      // xprop and xwininfo queries below.
      auto id = app.native_window(label);
      ASSERT_TRUE(id) << label;
      ids[label] = *id;
      EXPECT_FALSE(mapped(*id)) << label;
    }
    EXPECT_FALSE(app.has_window("other"));
    // An unknown label is answered with false, not treated as a fatal error.
    EXPECT_FALSE(app.show("other"));

    for (const auto& label : app.window_labels()) EXPECT_TRUE(app.show(label));
    // The X server maps windows asynchronously, so a successful show does not mean the window is
    // mapped yet. Polling here also makes sure the hints read below have been written.
    for (const auto& [label, id] : ids)
      EXPECT_TRUE(eventually([&] { return mapped(id); })) << label;
    for (const auto& label : app.window_labels()) EXPECT_TRUE(app.is_visible(label));

    // GTK writes the window manager hints when a window is first mapped.
    // Titles, sizes and size limits as configured.
    EXPECT_THAT(xprop(ids["launcher"], "_NET_WM_NAME"),
                HasSubstr("\"Quorvelin · Colagem rápida\""));
    EXPECT_THAT(xprop(ids["main"], "WM_NORMAL_HINTS"), HasSubstr("minimum size: 820 by 560"));
    EXPECT_THAT(xprop(ids["launcher"], "WM_NORMAL_HINTS"), HasSubstr("minimum size: 440 by 400"));
    // Equal minimum and maximum sizes are how a window tells the window manager that it can't be
    // resized.
    auto floating_hints = xprop(ids["floating"], "WM_NORMAL_HINTS");
    EXPECT_THAT(floating_hints, HasSubstr("minimum size: 154 by 56"));
    EXPECT_THAT(floating_hints, HasSubstr("maximum size: 154 by 56"));
    // The toolbar never takes the focus: no input hint, a utility window.
    EXPECT_THAT(xprop(ids["floating"], "WM_HINTS"), HasSubstr("False"));
    EXPECT_THAT(xprop(ids["main"], "WM_HINTS"), HasSubstr("True"));
    EXPECT_THAT(xprop(ids["floating"], "_NET_WM_WINDOW_TYPE"),
                HasSubstr("_NET_WM_WINDOW_TYPE_UTILITY"));

    auto main_state = xprop(ids["main"], "_NET_WM_STATE");
    EXPECT_THAT(main_state, Not(HasSubstr("SKIP_TASKBAR")));
    EXPECT_THAT(main_state, Not(HasSubstr("_NET_WM_STATE_ABOVE")));
    for (const char* label : {"launcher", "floating"}) {
      auto state = xprop(ids[label], "_NET_WM_STATE");
      EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_SKIP_TASKBAR")) << label;
      EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_SKIP_PAGER")) << label;
      EXPECT_THAT(state, HasSubstr("_NET_WM_STATE_ABOVE")) << label;
    }
    // Decorations: openbox frames main, not the toolbar.
    EXPECT_THAT(xprop(ids["floating"], "_MOTIF_WM_HINTS"), Not(HasSubstr("not found")));
    EXPECT_EQ(xwininfo_field(ids["floating"], "Width"), 154);
    EXPECT_EQ(xwininfo_field(ids["floating"], "Height"), 56);
    EXPECT_EQ(xwininfo_field(ids["main"], "Width"), 1280);
    // Centred on the 1920 x 1080 screen (give or take the frame).
    EXPECT_NEAR(xwininfo_field(ids["main"], "Absolute upper-left X"), (1920 - 1280) / 2, 20);
    // (1920 - 580) / 2 is 670, so a left edge from 650 to 690 passes. The vertical check expects
    // (1080 - 620) / 2 = 230 and allows 40, as a title bar shifts the content down.
    EXPECT_NEAR(xwininfo_field(ids["launcher"], "Absolute upper-left X"), (1920 - 580) / 2, 20);
    EXPECT_NEAR(xwininfo_field(ids["launcher"], "Absolute upper-left Y"), (1080 - 620) / 2, 40);
    // Showing the toolbar did not make it the active window.
    EXPECT_THAT(command_output("xprop -root _NET_ACTIVE_WINDOW"),
                Not(HasSubstr(std::to_string(ids["floating"]))));
  });
  // The result holds either an exit code or an error, so it must be ok before the code is
  // dereferenced.
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST(ShellWindows, PagesLoadOnOurOriginAndPaintOpaqueWithoutACompositor) {
  ShellHarness harness;
  auto code = harness.run([&](App&) {
    ASSERT_TRUE(harness.wait_for_pages());
    for (const auto& call : harness.calls()) {
      // Calls are recorded as pairs of command name and arguments. The page_ready arguments are
      // each page's own account of how it was loaded.
      if (call.first != "page_ready") continue;
      const auto& page = call.second;
      std::string label = page["label"];
      EXPECT_TRUE(page["isHost"].get<bool>());
      // Xvfb has no compositor, so the transparent windows paint opaque.
      EXPECT_THAT(page["rootClasses"].get<std::string>(), HasSubstr("opaque-window"));
      // All windows share one document. The main page has no query, while the launcher's address
      // ends in ?view=launcher.
      std::string expected = label == "main" ? "quorvelin://localhost/index.html"
                                             : "quorvelin://localhost/index.html?view=" + label;
      EXPECT_EQ(page["href"], expected);
    }
    auto data = harness.data_home() / harness.identifier();
    // Owner-only access is required on the data directory and on the directory nested in it, each
    // checked separately.
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "EBWebView"), 0700u);
  });
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST(ShellCommands, RoundTripsResolveAndRejectWithTheCommandsValues) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    // The page makes the whole series of calls itself and hands back one object, with an entry per
    // call that shows how its promise settled.
    auto outcome = harness.act(app, "main", "roundtrip");
    ASSERT_TRUE(outcome);
    auto& o = *outcome;
    // Compared as parsed JSON, so key order is irrelevant, while accents, a fraction, null and
    // nesting must survive both directions.
    EXPECT_EQ(o["echo"]["resolved"],
              json::parse(R"({"text":"ação ✓","list":[1,2.5,null],"nested":{"a":true}})"));
    EXPECT_EQ(o["noArgs"]["resolved"], json::object());
    EXPECT_EQ(o["reject"]["rejected"], json::parse(R"({"code":7,"text":"Banco indisponível."})"));
    EXPECT_EQ(o["rejectText"]["rejected"], "Banco indisponível.");
    // An exception that escapes a command reaches the page as a fixed sentence naming the command.
    EXPECT_EQ(o["thrown"]["rejected"], "Falha interna no comando throw.");
    EXPECT_EQ(o["unknown"]["rejected"], "Comando não encontrado: Echo.");
    EXPECT_EQ(o["later"]["resolved"], json::parse(R"({"n":3})"));
    // A command that ends without answering is rejected for it. Otherwise the page's promise would
    // stay pending for good.
    EXPECT_EQ(o["silent"]["rejected"], "O comando silent terminou sem resposta.");
    EXPECT_TRUE(o["badArgs"].contains("error"));  // not serialisable: never sent
  });
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
}

// WebKit drops the JavaScript context it keeps for messages after ten idle seconds; calls
// answered after a longer wait (a command waiting for the store behind a long cleanup) and
// the calls made right after them are all answered in full, and the page goes on.
TEST(ShellCommands, LargeAnswersAfterALongWaitReachThePage) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    // The wait of 11,500 ms outlasts the ten idle seconds. The 40 s limit leaves room for that
    // wait and for the large answers after it.
    auto outcome = harness.act(app, "main", "waited", json{{"ms", 11500}, {"size", 200000}}, 40s);
    ASSERT_TRUE(outcome);
    const auto& answers = (*outcome)["answers"];
    // Two groups of six answers are expected. The dump is cut to 400 bytes because a full one
    // could be huge.
    ASSERT_EQ(answers.size(), 12u) << outcome->dump().substr(0, 400);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      // Each group is numbered from 0, so answers 0 and 6 both carry 0, and answers 5 and 11 both
      // carry 5.
      EXPECT_EQ(answers[i]["n"], int(i % 6));
      // The count is 200,000 / 11 rounded up, and 18,182 x 7 gives 127,274. JavaScript lengths
      // count characters here, not bytes.
      EXPECT_EQ(answers[i]["length"], 127274);  // 18,182 times "ação ✓ " (11 bytes, 7 characters)
      EXPECT_EQ(answers[i]["end"], "ação ✓ ");
    }
    auto again = harness.act(app, "main", "roundtrip");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["later"]["resolved"], json({{"n", 3}}));
  });
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 0);
}

TEST(ShellCommands, NoCommandIsServedBeforeSetUpReturns) {
  ShellHarness harness;
  std::atomic<bool> setup_returned{false};
  std::atomic<bool> served_early{false};
  // The loop runs the default main context without blocking, so it can check its three-second
  // limit on every turn even when no event arrives.
  harness.setup = [&](App&) -> Result<void> {
    // Keep the loop turning for a while inside set-up: the pages load and call meanwhile.
    auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
    // Read while set-up is still running: a call recorded by now was served too early.
    served_early = !harness.calls().empty();
    setup_returned = true;
    return success();
  };
  // Calls made during set-up must be held, not lost: the pages still have to report once it has
  // returned.
  auto code = harness.run([&](App&) { EXPECT_TRUE(harness.wait_for_pages()); });
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_TRUE(setup_returned);
  EXPECT_FALSE(served_early);
}

TEST(ShellCommands, SetUpFailureEndsTheRunWithAReport) {
  ShellHarness harness;
  harness.setup = [](App&) -> Result<void> { return fail("Banco indisponível."); };
  ::testing::internal::CaptureStderr();
  bool driven = false;
  auto code = harness.run([&](App&) { driven = true; });
  auto report = ::testing::internal::GetCapturedStderr();
  // A failed set-up is still a completed run: the result is ok and holds exit code 1, and the
  // driver callback is never entered.
  ASSERT_TRUE(code.ok()) << code.error();
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(driven);
  EXPECT_THAT(report, HasSubstr("Banco indisponível."));
}

TEST(ShellEvents, ReachEveryWindowOrOnlyTheLabelledOne) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    // A page confirms an event by calling record with its label, the event name and the payload.
    // The payload is compared last, so it is read only from reports of a ping.
    auto heard = [&](const std::string& label, const json& payload) {
      return harness.wait_for("record", [&](const json& a) {
        return a.value("label", "") == label && a.value("heard", "") == "ping" &&
               a["payload"] == payload;
      });
    };
    app.emit_to("launcher", "ping", json{{"n", 1}});
    EXPECT_TRUE(heard("launcher", json{{"n", 1}}));
    // Sent after the targeted event, so once every page has heard this one, a stray copy of the
    // first should have shown up for the count below.
    app.emit_all("ping", "olá");
    for (const char* label : {"main", "launcher", "floating"}) EXPECT_TRUE(heard(label, "olá"));
    // The targeted event reached the launcher only.
    int main_count = 0;
    for (const auto& [name, a] : harness.calls()) {
      // Despite the counter's name, this counts strays on main and floating alike.
      if (name == "record" && a.value("label", "") != "launcher" &&
          a["payload"] == json{{"n", 1}}) {
        ++main_count;
      }
    }
    EXPECT_EQ(main_count, 0);

    // A bad event name is dropped; an ended subscription hears nothing more.
    app.emit_all("bad name", nullptr);
    // The page must confirm that it has stopped listening before the next event goes out, or that
    // event could still be heard legitimately.
    app.emit_to("main", "stop-listening", nullptr);
    ASSERT_TRUE(harness.wait_for("record", [](const json& a) {
      return a.value("label", "") == "main" && a.value("stopped", false);
    }));
    app.emit_to("main", "unlisten-me", nullptr);
    // This later ping is a marker: once main has heard it, the event sent before it has had its
    // turn, so a short 300 ms wait is enough to show silence.
    app.emit_to("main", "ping", "after");
    ASSERT_TRUE(heard("main", "after"));
    EXPECT_FALSE(harness.wait_for(
        "record", [](const json& a) { return a.value("heard", "") == "unlisten-me"; }, 300ms));
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellEvents, SentFromManyThreadsArriveInOrderPerThread) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
      // The thread number is captured by value because the loop variable changes while the threads
      // run.
      senders.emplace_back([&app, t] {
        for (int i = 0; i < 25; ++i) app.emit_to("main", "ping", json{{"t", t}, {"i", i}});
      });
    }
    for (auto& sender : senders) sender.join();
    // Thread 3's last event says nothing about the other threads, so the full count of 4 x 25 =
    // 100 is awaited as well.
    ASSERT_TRUE(harness.wait_for("record", [](const json& a) {
      return a.value("label", "") == "main" && a["payload"] == json{{"t", 3}, {"i", 24}};
    }));
    ASSERT_TRUE(eventually([&] {
      int n = 0;
      // The condition is evaluated before the addition, so each matching record adds 1 and any
      // other call adds 0.
      for (const auto& [name, a] : harness.calls()) n += name == "record" && a.contains("payload");
      return n == 100;
    }));
    // Missing entries start at 0, so each thread's first event must carry i = 0.
    std::map<int, int> next;
    for (const auto& [name, a] : harness.calls()) {
      if (name != "record" || !a.contains("payload")) continue;
      int t = a["payload"]["t"], i = a["payload"]["i"];
      EXPECT_EQ(i, next[t]) << "thread " << t;
      // Threads may interleave freely; only the order within one thread counts. Resuming from the
      // number received makes a single gap fail once, not for every later event.
      next[t] = i + 1;
    }
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

}  // namespace
}  // namespace quorvelin::shell::testing
