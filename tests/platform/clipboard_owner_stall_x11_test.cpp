// The program's clipboard writes while the X server stalls: a program of its own, since the
// writer connects once, to the display it first meets, and here that is a private server
// that the test stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_test_support.hpp"
#include "platform/clipboard.hpp"
#include "private_display.hpp"

namespace quorvelin::platform {
namespace {

using namespace clipboard_test;

TEST(ClipboardOwnerStall, AWriteThatAnsweredFailureNeverTakesTheClipboardLater) {
  testing::PrivateDisplay display("", false);
  ClipboardWriter* writer = ClipboardWriter::instance();
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->write_text("antes da pausa"));

  // The server stops for longer than a write waits, while several threads write: the writes
  // queue up behind each other and their waits run out.
  constexpr int kWriters = 5;
  ASSERT_EQ(kill(display.server(), SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  std::vector<char> answered(kWriters, false);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back(
        [&, i] { answered[i] = writer->write_text("escrita " + std::to_string(i)); });
  }
  std::this_thread::sleep_until(stopped + std::chrono::milliseconds(3500));
  ASSERT_EQ(kill(display.server(), SIGCONT), 0);
  for (auto& thread : writers) thread.join();

  // A hand-over asked now runs after every write queued before it; with no clipboard
  // manager it answers false at once. Then the owner thread has dealt with every write.
  EXPECT_FALSE(hand_clipboard_to_manager(5000));
  const std::string held = xclip_paste("UTF8_STRING").out;
  bool written_with_success = held == "antes da pausa";
  for (int i = 0; i < kWriters; ++i) {
    if (held == "escrita " + std::to_string(i)) {
      EXPECT_TRUE(answered[i]) << "\"" << held << "\" answered failure and took the clipboard";
      written_with_success = answered[i];
    }
  }
  EXPECT_TRUE(written_with_success) << held;

  // Writes go on as usual once the server answers again.
  ASSERT_TRUE(writer->write_text("depois da pausa"));
  EXPECT_EQ(xclip_paste("UTF8_STRING").out, "depois da pausa");
}

}  // namespace
}  // namespace quorvelin::platform
