// Links that ask for a new window open in the user's browser, web addresses only. A program
// of its own: GLib reads the XDG folders once per process, and the stand-in browser lives in
// this test's data folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "shell_harness.hpp"
#include "window_inspection.hpp"

namespace quorvelin::shell::testing {
namespace {

using quorvelin::testing::mapped;

TEST(ShellBrowser, NewWindowLinksOpenInTheBrowserForWebAddressesOnly) {
  ShellHarness harness;
  // A stand-in browser: the desktop's handler for http and https links writes what it got.
  auto opened = harness.data_home() / "opened.txt";
  auto applications = harness.data_home() / "applications";
  std::filesystem::create_directories(applications);
  auto script = harness.data_home() / "browser.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::ofstream(applications / "test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Navegador\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(applications / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
         "x-scheme-handler/https=test-browser.desktop\n";
  auto read_opened = [&] {
    std::ifstream in(opened);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto main_id = *app.native_window("main");
    on_main(app, [&] { app.set_focus("main"); });
    ASSERT_TRUE(eventually([&] { return mapped(main_id); }));
    auto click_link = [&](const std::string& url) {
      ASSERT_TRUE(harness.act(app, "main", "link", json{{"url", url}}));
      command_output("xdotool mousemove 960 540 click 1");
    };
    click_link("https://example.com/ajuda?x=1");
    EXPECT_TRUE(eventually([&] { return read_opened() == "https://example.com/ajuda?x=1\n"; }))
        << read_opened();
    click_link("file:///etc/hostname");
    click_link("quorvelin://localhost/index.html");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(read_opened(), "https://example.com/ajuda?x=1\n");
    // No new window of our own either.
    EXPECT_EQ(app.window_labels().size(), 3u);
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

}  // namespace
}  // namespace quorvelin::shell::testing
