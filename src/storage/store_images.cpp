/*
 * Saves one captured PNG with its text and source details as a single write. The hash is computed
 * first, then the store is locked, and one transaction covers the upsert. Success is reported only
 * once the commit has gone through.
 */
#include "storage/store.hpp"
#include "support/clock.hpp"
#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::storage {

Result<void> Store::save_image(const std::vector<std::uint8_t>& png, std::string_view text,
                               std::string_view ocr_status, std::string_view source_app,
                               std::string_view source_title) {
  // Hashing needs no database, so it is done before the lock is taken.
  const std::string hash = content_hash(png);

  auto held = hold();
  if (!held) return fail(held.error());

  // DEFERRED takes no database lock until the first statement needs one, so contention shows up in
  // the upsert.
  Transaction transaction(held->connection());
  if (!transaction.begin("BEGIN DEFERRED")) return fail("Banco indisponível.");

  const std::string id = random_uuid();
  if (!held->upsert_captured_image({.id = id,
                                    .png = png,
                                    .hash = hash,
                                    .text = text,
                                    .ocr_status = ocr_status,
                                    .source_app = source_app,
                                    .source_title = source_title,
                                    .at = unix_now()})) {
    return fail("Falha ao salvar imagem.");
  }
  if (!transaction.commit()) return fail("Falha ao salvar imagem.");
  return success();
}

}  // namespace quorvelin::storage
