#include "main/item_operations.hpp"

#include <openssl/evp.h>

#include "main/stored_png.hpp"
#include "support/clock.hpp"
#include "support/content_hash.hpp"
#include "support/unicode_text.hpp"

namespace quorvelin {

namespace {

struct KindContent {
  std::string kind;
  std::string content;
};

std::optional<KindContent> read_kind_content(storage::Connection& connection, std::string_view id) {
  auto statement = connection.prepare("SELECT kind,content FROM items WHERE id=?1");
  if (!statement || !statement.bind_text(1, id) || statement.step() != SQLITE_ROW) {
    return std::nullopt;
  }
  return KindContent{statement.column_text(0), statement.column_text(1)};
}

std::optional<std::vector<std::uint8_t>> read_image_png(storage::Connection& connection,
                                                        std::string_view id) {
  auto statement = connection.prepare("SELECT png FROM images WHERE item_id=?1");
  if (!statement || !statement.bind_text(1, id) || statement.step() != SQLITE_ROW) {
    return std::nullopt;
  }
  return statement.column_blob(0);
}

bool count_use(storage::Connection& connection, std::string_view id) {
  auto statement =
      connection.prepare("UPDATE items SET use_count=use_count+1,last_used_at=?2 WHERE id=?1");
  return statement && statement.bind_text(1, id) && statement.bind_int(2, unix_now()) &&
         statement.step() == SQLITE_DONE;
}

}  // namespace

Result<void> copy_item_to_clipboard(storage::Store& store, AppState& state, std::string_view id,
                                    bool plain) {
  return copy_item_to_clipboard(store, state, id, plain, platform::ClipboardWriter::instance());
}

Result<void> copy_item_to_clipboard(storage::Store& store, AppState& state, std::string_view id,
                                    bool plain, platform::ClipboardWriter* writer) {
  auto connection = store.conn.lock();
  if (connection.broken()) return fail("Banco indisponível.");
  if (auto indexed = storage::Store::ensure_search_index(*connection); !indexed) return indexed;

  auto item = read_kind_content(*connection, id);
  if (!item) return fail("Item não encontrado.");

  auto marker = state.skip.lock();
  if (marker.broken()) return fail("Clipboard indisponível.");

  if (plain && trim_unicode_space(item->content).empty()) {
    return fail("Este item não contém texto para colar.");
  }

  bool written = false;
  if (item->kind == "image" && !plain) {
    auto png = read_image_png(*connection, id);
    if (!png) return fail("Imagem não encontrada.");
    auto image = decode_stored_png(*png);
    if (!image) return fail("Imagem inválida.");
    *marker = content_hash(image->pixels);
    written = writer && writer->write_image(*image);
  } else {
    *marker = item->content;
    written = writer && writer->write_text(item->content);
  }
  if (!written) {
    marker->reset();
    return fail("Não foi possível acessar o clipboard. Tente novamente.");
  }

  if (!count_use(*connection, id)) return fail("Falha ao registrar uso.");
  return success();
}

Result<void> mutate_item(storage::Store& store, std::string_view id, std::string_view action) {
  const char* sql = nullptr;
  if (action == "favorite") {
    sql = "UPDATE items SET favorite=1-favorite WHERE id=?1";
  } else if (action == "pin") {
    sql = "UPDATE items SET pinned=1-pinned WHERE id=?1";
  } else if (action == "delete") {
    sql = "DELETE FROM items WHERE id=?1";
  } else {
    return fail("Ação inválida.");
  }

  auto connection = store.conn.lock();
  if (connection.broken()) return fail("Banco indisponível.");
  if (auto indexed = storage::Store::ensure_search_index(*connection); !indexed) return indexed;

  auto statement = connection->prepare(sql);
  if (!statement || !statement.bind_text(1, id) || statement.step() != SQLITE_DONE) {
    return fail("Falha ao atualizar item.");
  }
  return success();
}

Result<void> clear_history_body(storage::Store& store, AppState& state) {
  auto capture = state.capture_lock.lock();
  if (capture.broken()) return fail("Captura indisponível.");
  state.generation.fetch_add(1);

  auto connection = store.conn.lock();
  if (connection.broken()) return fail("Banco indisponível.");
  if (auto indexed = storage::Store::ensure_search_index(*connection); !indexed) return indexed;
  if (!connection->execute("DELETE FROM items")) return fail("Falha ao limpar histórico.");
  return success();
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string encoded(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length; a stored image is far below that bound, and
  // larger inputs are encoded in pieces of whole 3-byte groups.
  constexpr std::size_t kPiece = 3 * (1u << 28);
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < bytes.size()) {
    std::size_t length = std::min(kPiece, bytes.size() - in);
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
