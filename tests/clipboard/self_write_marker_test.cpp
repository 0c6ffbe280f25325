/*
 * Exercises the marker by which the clipboard listener recognises the program's own writes. A
 * writer takes the lock, arms the text or image it is about to write and lets the lock go. The
 * next change is compared through take_text or take_image, which disarms the marker whether or not
 * it matches. A lock whose holder threw is the exception: nothing is compared and nothing is
 * changed.
 */
#include "clipboard/self_write_marker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvelin::clipboard {
namespace {

// The guard is a temporary, so the lock is free again at the end of the statement and the same
// thread can call take_text next.
void arm(SelfWriteMarker& marker, const std::string& text) {
  marker.lock_for_write().arm_text(text);
}

// The exception unwinds through the held guard, and that is what leaves the lock broken; the catch
// keeps it from ending the test.
void break_lock(SelfWriteMarker& marker) {
  try {
    auto held = marker.lock_for_write();
    throw std::runtime_error("holder ends abnormally");
  } catch (const std::runtime_error&) {
  }
}

TEST(SelfWriteMarker, DropsTheProgramsOwnWriteOnlyOnce) {
  SelfWriteMarker marker;
  arm(marker, "texto colado");
  EXPECT_TRUE(marker.take_text("texto colado"));
  // The user copying the same text afterwards is a real copy.
  EXPECT_FALSE(marker.take_text("texto colado"));
  EXPECT_EQ(marker.armed(), std::nullopt);
}

TEST(SelfWriteMarker, AnyOtherHandledChangeConsumesItWithoutBeingDropped) {
  struct Case {
    const char* what;
    void (*change)(SelfWriteMarker&);
  };
  // One trailing blank already counts as another text. After each of these changes the original
  // text must be taken for a real copy.
  const Case cases[] = {
      {"another text", [](SelfWriteMarker& m) { EXPECT_FALSE(m.take_text("outro texto")); }},
      {"the text with a blank more",
       [](SelfWriteMarker& m) { EXPECT_FALSE(m.take_text("texto colado ")); }},
      {"an image",
       [](SelfWriteMarker& m) { EXPECT_FALSE(m.take_image(std::vector<std::uint8_t>(4))); }},
      {"no comparison (paused, ignored)", [](SelfWriteMarker& m) { m.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SelfWriteMarker marker;
    arm(marker, "texto colado");
    c.change(marker);
    EXPECT_EQ(marker.armed(), std::nullopt);
    EXPECT_FALSE(marker.take_text("texto colado"));
  }
}

TEST(SelfWriteMarker, AnImageIsKnownByTheHashOfItsPixels) {
  const std::vector<std::uint8_t> black(4, 0);
  const std::vector<std::uint8_t> red = {255, 0, 0, 255};
  SelfWriteMarker marker;
  marker.lock_for_write().arm_image(black);
  EXPECT_EQ(marker.armed(),
            "image:df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119");
  EXPECT_TRUE(marker.take_image(black));

  marker.lock_for_write().arm_image(black);
  EXPECT_FALSE(marker.take_image(red));
  EXPECT_EQ(marker.armed(), std::nullopt);
}

TEST(SelfWriteMarker, AWriteReplacesAnEarlierOneAndAFailedWriteLeavesNothingArmed) {
  SelfWriteMarker marker;
  arm(marker, "primeiro");
  arm(marker, "segundo");
  EXPECT_TRUE(marker.take_text("segundo"));

  {
    auto write = marker.lock_for_write();
    write.arm_text("não escrito");
    write.disarm();  // the clipboard refused the write
  }
  EXPECT_EQ(marker.armed(), std::nullopt);
}

TEST(SelfWriteMarker, ACaptureWaitsForAWriteInProgressAndFindsItArmed) {
  SelfWriteMarker marker;
  std::future<bool> taken;
  {
    auto write = marker.lock_for_write();
    // The change the write causes may reach the listener before the writer is done.
    taken = std::async(std::launch::async, [&] { return marker.take_text("a caminho"); });
    // Gives the other thread time to reach the lock while nothing is armed yet. A take that did
    // not wait would answer false here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write.arm_text("a caminho");
  }
  EXPECT_TRUE(taken.get());
}

TEST(SelfWriteMarker, ABrokenLockComparesNothingAndKeepsWhatItHeld) {
  SelfWriteMarker marker;
  arm(marker, "texto colado");
  break_lock(marker);
  EXPECT_TRUE(marker.lock_for_write().broken());
  EXPECT_FALSE(marker.take_text("texto colado"));
  marker.clear();
  // Neither the failed take nor the clear has touched the value, so it is still armed although it
  // can no longer match.
  EXPECT_EQ(marker.armed(), "texto colado");
  EXPECT_FALSE(marker.take_text("texto colado"));
}

}  // namespace
}  // namespace quorvelin::clipboard
