/*
 * Holds the item work behind the commands: copying an item to the clipboard, changing or deleting
 * one, clearing the history and encoding pictures for the pages. Copying ties three things
 * together in a fixed order: the held store, the skip marker in the clipboard state, and the
 * system clipboard.
 */
#include "main/item_operations.hpp"

#include <openssl/evp.h>

#include "main/stored_png.hpp"
#include "support/clock.hpp"
#include "support/unicode_text.hpp"

namespace quorvelin {

Result<void> copy_item_to_clipboard(storage::Store& store, clipboard::AppState& state,
                                    std::string_view id, bool plain) {
  return copy_item_to_clipboard(store, state, id, plain, platform::ClipboardWriter::instance());
}

Result<void> copy_item_to_clipboard(storage::Store& store, clipboard::AppState& state,
                                    std::string_view id, bool plain,
                                    platform::ClipboardWriter* writer) {
  auto held = store.hold();
  if (!held) return fail(held.error());

  auto item = held->item_content(id);
  if (!item) return fail("Item não encontrado.");

  auto marker = state.skip.lock_for_write();
  if (marker.broken()) return fail("Clipboard indisponível.");

  if (plain && trim_unicode_space(item->content).empty()) {
    return fail("Este item não contém texto para colar.");
  }

  bool written = false;
  if (item->kind == "image" && !plain) {
    auto png = held->image_png(id);
    // Both image failures return before the marker is armed, so they need no disarm.
    if (!png) return fail("Imagem não encontrada.");
    auto image = decode_stored_png(*png);
    if (!image) return fail("Imagem inválida.");
    // Armed before the write, with exactly the content about to be written. Arming afterwards
    // would leave a moment in which the clipboard had changed but the marker did not yet know.
    marker.arm_image(image->pixels);
    written = writer && writer->write_image(*image);
  } else {
    marker.arm_text(item->content);
    written = writer && writer->write_text(item->content);
  }
  // A null writer also lands here, since written stays false.
  if (!written) {
    marker.disarm();
    return fail("Não foi possível acessar o clipboard. Tente novamente.");
  }

  // By now the clipboard holds the item, so a failure here rejects the call without undoing the
  // copy or disarming the marker.
  if (!held->count_use(id, unix_now())) return fail("Falha ao registrar uso.");
  return success();
}

Result<void> mutate_item(storage::Store& store, std::string_view id, std::string_view action) {
  using Change = storage::Store::ItemChange;
  if (action == "favorite") return store.change_item(id, Change::toggle_favorite);
  if (action == "pin") return store.change_item(id, Change::toggle_pinned);
  if (action == "delete") return store.change_item(id, Change::remove);
  return fail("Ação inválida.");
}

Result<void> clear_history_body(storage::Store& store, clipboard::AppState& state) {
  auto capture = state.capture_lock.lock();
  if (capture.broken()) return fail("Captura indisponível.");
  // Raised under the capture lock and before the clear; it stays raised even if clear_items fails.
  state.generation.fetch_add(1);

  return store.clear_items();
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  // Every started group of 3 bytes takes 4 characters: 5 bytes give 4 * (7 / 3) = 8, and none give
  // 0.
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; a stored image is far below that bound, and
  // larger inputs are encoded in pieces of whole 3-byte groups.
  constexpr std::size_t kPiece = 3 * (1u << 28);
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < bytes.size()) {
    std::size_t length = std::min(kPiece, bytes.size() - in);
    // The returned length leaves out the terminating NUL that EVP_EncodeBlock also writes, so the
    // next piece overwrites it. Whole 3-byte groups keep padding out of the middle.
    out += static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data() + out), bytes.data() + in,
                        static_cast<int>(length)));
    in += length;
  }
  encoded.resize(out);
  return encoded;
}

Result<std::string> image_data_url(storage::Store& store, std::string_view id) {
  auto png = store.image_png(id);
  if (!png) return fail(png.error());
  return "data:image/png;base64," + base64(*png);
}

Result<std::vector<storage::HistoryItem>> list_items(storage::Store& store, std::string_view query,
                                                     std::string_view filter,
                                                     std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) {
  return store.list_items(query, filter, start, end);
}

}  // namespace quorvelin
