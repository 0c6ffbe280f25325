#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rgba_image.hpp"

namespace quorvelin::platform::clip {

// What the program's own window holds on the clipboard.
struct OwnedContent {
  std::optional<std::string> text;
  std::optional<RgbaImage> image;
};

// The content our writer serves when owner is the writer's window; nullptr otherwise
// (also when no writer was ever started). Asked about the ownership taken at `since`, an
// earlier write of ours answers no content rather than the one written after it.
std::shared_ptr<const OwnedContent> owned_content(xcb_window_t owner,
                                                  xcb_timestamp_t since = XCB_CURRENT_TIME);

// Offers the clipboard we own to a running clipboard manager (SAVE_TARGETS); false when we
// own nothing, no manager runs, or it did not confirm within the time-out.
bool hand_to_manager(int timeout_ms);

}  // namespace quorvelin::platform::clip
