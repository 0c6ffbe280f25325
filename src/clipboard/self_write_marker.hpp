#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/breakable_mutex.hpp"

namespace quorvelin::clipboard {

// What the program itself last put on the clipboard: the text, or for an image "image:"
// followed by the hexadecimal SHA-256 of its RGBA pixels. Every writer of the program arms
// it before its write; the next change that capture handles consumes it, whether or not
// that change is the write, so at most one change is ever dropped as the program's own.
// Once a holder has left the lock broken, nothing is compared and nothing is dropped.
class SelfWriteMarker {
  using Value = BreakableMutex<std::optional<std::string>>;

 public:
  // The marker held for one write of the program's own, from before the write until after
  // it: the change the write causes may reach the listener at once, and must find the
  // marker armed. Take it after the `Store` lock, never before.
  class Write {
   public:
    explicit Write(Value::Guard guard) : guard_(std::move(guard)) {}

    // The lock was left broken: the write must not go ahead.
    bool broken() const { return guard_.broken(); }
    // The content about to be written, in place of any earlier one.
    void arm_text(std::string text) { *guard_ = std::move(text); }
    void arm_image(std::span<const std::uint8_t> rgba);
    // The write failed: the next real copy must not be taken for the program's own.
    void disarm() { guard_->reset(); }

   private:
    Value::Guard guard_;
  };

  Write lock_for_write() { return Write(value_.lock()); }

  // Capture's test of one change it read: consumes the marker and answers whether it held
  // exactly this content (the change is then the program's own write, to be dropped).
  bool take_text(std::string_view text);
  bool take_image(std::span<const std::uint8_t> rgba);

  // Consumes the marker without comparing: a change that capture handles without reading
  // its content (paused, ignored source, image too large to compare).
  void clear();

  // The armed content, also behind a broken lock; none when nothing is armed.
  std::optional<std::string> armed();

 private:
  bool take(std::string_view content);

  Value value_;
};

}  // namespace quorvelin::clipboard
