// Who may talk to the shell: only the top frame of our own pages; navigation stays on our
// scheme; the pages get their policy as a header.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell_harness.hpp"
#include "temp_folder.hpp"

namespace quorvelin::shell::testing {
namespace {

using ::testing::HasSubstr;

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class LoopbackListener {
 public:
  // The port is left at 0, so the system picks a free one, and getsockname reads it back for
  // url(). The thread starts last, when the descriptor and port it depends on are set.
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int client = accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down, and that is how the thread ends.
        if (client < 0) return;
        // Counted before the reply is sent, so a client that hangs up early is counted too.
        ++connections_;
        // Were this page ever loaded, its script would try to post a message to the shell.
        const char reply[] =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<script>"
            "window.webkit.messageHandlers.quorvelin.postMessage('{}')</script>";
        (void)!write(client, reply, sizeof reply - 1);
        // The reply states no length, so closing the connection is what marks its end.
        close(client);
      }
    });
  }
  ~LoopbackListener() {
    // Shutting down wakes a thread blocked in accept, which closing alone does not guarantee on
    // Linux. The join comes last, as it waits for that thread to return.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int connections() const { return connections_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Has the main page open a frame and report what the frame could reach, then checks the calls
// recorded by the harness to see that none of the frame's got through.
TEST(ShellSecurity, AFrameOfAnotherOriginGetsNoApiAndItsCallsAreRefused) {
  ShellHarness harness;
  // A sandboxed frame has an opaque origin that 'self' does not match: name ours outright.
  harness.config.content_security_policy += "; script-src 'self' quorvelin://localhost";
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto outcome = harness.act(app, "main", "frame");
    ASSERT_TRUE(outcome);
    const auto& frame = (*outcome)["frame"];
    EXPECT_EQ(frame["hasApi"], false) << frame.dump();
    // An opaque origin is written as the string "null", not as a JSON null.
    EXPECT_EQ(frame["origin"], "null");
    EXPECT_EQ(frame["parentApi"], "blocked");
    // The frame may or may not see the raw message channel. If it does, its call must be answered
    // with the refusal.
    if (frame["hasChannel"] == true) {
      EXPECT_EQ(frame["reply"], json({{"ok", false}, {"error", "Origem não autorizada."}}));
    }
    for (const auto& [name, args] : harness.calls()) {
      EXPECT_FALSE(name == "record" && args.value("from", "") == "frame");
    }
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

// Tries a web address, a data address and a file address from the launcher page, then shows in
// three ways that it never left: no connection arrived, the page still answers, and it loaded only
// once.
TEST(ShellSecurity, NavigationOffOurSchemeIsRefused) {
  ShellHarness harness;
  // Declared outside the run, so it goes on listening until the application has ended.
  LoopbackListener server;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    for (std::string url : {server.url(), std::string("data:text/html,<p>fora</p>"),
                            std::string("file:///etc/hostname")}) {
      EXPECT_TRUE(harness.act(app, "launcher", "navigate", json{{"url", url}})) << url;
    }
    // Something that must not happen cannot be polled for, so the test waits a fixed time in which
    // a navigation let through would reach the listener.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(server.connections(), 0);
    // The page is still ours and still answers.
    auto again = harness.act(app, "launcher", "roundtrip");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["later"]["resolved"], json({{"n", 3}}));
    int loads = 0;
    for (const auto& [name, args] : harness.calls()) {
      // The comparison adds 1 for each page_ready from the launcher. The first load makes it 1,
      // and a reload would make it 2.
      loads += name == "page_ready" && args.value("label", "") == "launcher";
    }
    EXPECT_EQ(loads, 1);
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellSecurity, PagesAreServedWithTheirPolicyAndContentTypes) {
  ShellHarness harness;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto outcome = harness.act(app, "main", "fetches");
    ASSERT_TRUE(outcome);
    const auto& o = *outcome;
    // Rebuilds the header as the shell must send it: with two hashes h1 and h2 it ends in
    // "script-src 'self' h1 h2". The comparison is of whole strings, so order and spacing count.
    std::string expected = harness.config.content_security_policy + "; script-src 'self'";
    for (const auto& hash : harness.config.script_hashes) expected += " " + hash;
    EXPECT_EQ(o["policy"], expected);
    EXPECT_THAT(o["pageType"].dump(), HasSubstr("text/html"));
    EXPECT_EQ(o["data"], "conteúdo de teste\n");
    EXPECT_EQ(o["missing"], 404);
    // The page's inline script has no hash in the policy, so it never ran.
    EXPECT_EQ(o["inlineRan"], false);
  });
  ASSERT_TRUE(code.ok()) << code.error();
}

TEST(ShellSecurity, ADevelopmentBuildServesThePagesFromTheirFolder) {
  const quorvelin::testing::TempFolder folder;
  const auto& pages = folder.path();
  auto source = test_pages_folder();
  // Works on a copy, so that changing data.txt leaves the source pages as they are.
  std::filesystem::copy(source, pages, std::filesystem::copy_options::recursive);
  std::ofstream(pages / "data.txt") << "do disco\n";  // differs from the embedded copy
  ShellHarness harness;
  // Set before run, since the application is started from this configuration.
  harness.config.development_pages = pages;
  auto code = harness.run([&](App& app) {
    ASSERT_TRUE(harness.wait_for_pages());
    auto outcome = harness.act(app, "main", "fetches");
    ASSERT_TRUE(outcome);
    // The changed text can only come from the folder, as the embedded copy says something else.
    EXPECT_EQ((*outcome)["data"], "do disco\n");
    EXPECT_EQ((*outcome)["missing"], 404);
    EXPECT_EQ((*outcome)["inlineRan"], false);  // the same policy
  });
  std::filesystem::remove_all(pages);
  ASSERT_TRUE(code.ok()) << code.error();
}

}  // namespace
}  // namespace quorvelin::shell::testing
