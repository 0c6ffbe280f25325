#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/app_state.hpp"
#include "platform/clipboard.hpp"
#include "storage/history_item.hpp"
#include "storage/store.hpp"
#include "support/result.hpp"

namespace quorvelin {

// Puts the item back on the clipboard (its image, or its text; with plain the text only,
// for an image its recognised text), arming the self-write marker first so that the
// listener drops the change the write causes, then counts the use.
Result<void> copy_item_to_clipboard(storage::Store& store, clipboard::AppState& state,
                                    std::string_view id, bool plain);
// The same with the writer given; a null writer fails like a busy clipboard.
Result<void> copy_item_to_clipboard(storage::Store& store, clipboard::AppState& state,
                                    std::string_view id, bool plain,
                                    platform::ClipboardWriter* writer);

// "favorite" and "pin" toggle the flag, "delete" removes the item; an unknown id succeeds.
Result<void> mutate_item(storage::Store& store, std::string_view id, std::string_view action);

// Deletes every item. The generation is raised first, under the capture lock, so that an
// image still waiting for OCR is not stored afterwards.
Result<void> clear_history_body(storage::Store& store, clipboard::AppState& state);

// "data:image/png;base64," and the stored PNG.
Result<std::string> image_data_url(storage::Store& store, std::string_view id);

Result<std::vector<storage::HistoryItem>> list_items(storage::Store& store, std::string_view query,
                                                     std::string_view filter,
                                                     std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end);

// Standard Base64 (RFC 4648), padded, without line breaks.
std::string base64(const std::vector<std::uint8_t>& bytes);

}  // namespace quorvelin
