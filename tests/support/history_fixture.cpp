/*
 * Fills a store with an invented clipboard history whose texts, pictures and flags repeat for the
 * same seed, while the item ids are random each time. A vocabulary is drawn first; the loop then
 * builds each item from it and from the index i, which fixes the item's kind, application and
 * time. All seeded draws share one generator, so adding or moving a draw changes everything after
 * it. Rows go in through the store's own connection, with its cache and journal settings changed
 * around a single transaction.
 */
#include "history_fixture.hpp"

#include <sqlite3.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codecs/png_codec.hpp"
#include "store_access.hpp"
#include "support/content_hash.hpp"
#include "support/uuid.hpp"

namespace quorvelin::testing {

namespace {

constexpr std::int64_t kDay = 86'400;
constexpr const char* kApps[] = {"firefox", "code",  "gnome-terminal",
                                 "gedit",   "slack", "libreoffice"};

// The word list must not be empty, or size() - 1 wraps round. A full stop and line break replace
// the space after every 13 words, so 30 words break after the 13th and the 26th.
std::string sentence(std::mt19937_64& random, const std::vector<std::string>& words, int count) {
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i) text += (i % 13 == 0) ? ".\n" : " ";
    text += words[pick(random)];
  }
  return text;
}

std::vector<std::uint8_t> small_png(std::mt19937_64& random) {
  platform::RgbaImage image;
  image.width = 64;
  image.height = 48;
  image.pixels.resize(std::size_t(image.width) * image.height * 4);
  // Noise hardly compresses, so a picture stays near its raw 64 x 48 x 4 = 12,288 bytes.
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return platform::encode_png(image);
}

void must(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("history fixture: ") + what + " failed");
}

}  // namespace

std::int64_t fill_history(storage::Store& store, const HistoryShape& shape) {
  std::mt19937_64 random(shape.seed);
  const char* syllables[] = {"ca", "sa", "de",  "ra", "to", "men", "ção", "pa", "lo", "ver",
                             "ti", "no", "for", "ma", "ba", "que", "ri",  "do", "es", "tra"};
  // The bound 19 is the last index of syllables and has to move with that array.
  std::uniform_int_distribution<int> syllable(0, 19), length(1, 4);
  std::vector<std::string> words(3000);
  for (auto& word : words) {
    for (int s = length(random); s > 0; --s) word += syllables[syllable(random)];
  }
  std::int64_t now = shape.now ? shape.now
                               : std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
  // With the default 180 days this is 15,552,000 s: item 50,000 of 100,000 lands 90 days before
  // now, and the last one 156 s before it.
  std::int64_t span = std::int64_t(shape.days) * kDay;
  std::uniform_int_distribution<int> words_in_text(20, 128), per_thousand(0, 999);

  auto guard = test_connection(store).lock();
  storage::Connection& connection = *guard;
  // The search index of so many rows outgrows the default page cache many times over, and
  // every spill rewrites pages in the log, which a checkpoint then writes again: with a large
  // cache and no journal (a fill that fails leaves a file the test throws away) it takes
  // seconds instead of most of a minute.
  must(connection.execute("PRAGMA cache_size=-524288"), "cache size");
  // Has to come before begin(), as SQLite cannot leave WAL inside a transaction.
  must(connection.execute("PRAGMA journal_mode=OFF"), "journal mode");
  storage::Transaction bulk(connection);
  bulk.begin();
  storage::Statement item = connection.prepare(
      "INSERT INTO items(id,kind,content,hash,source_app,source_title,favorite,pinned,"
      "created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?9)");
  storage::Statement picture =
      connection.prepare("INSERT INTO images(item_id,png,ocr_status) VALUES(?1,?2,'empty')");
  must(item && picture, "prepare");
  std::int64_t text_bytes = 0;
  for (int i = 0; i < shape.items; ++i) {
    // Oldest first, evenly over the span, so a cut at any day takes its share.
    std::int64_t at = now - span + span * i / shape.items;
    // Links, code and images all fall on odd i, so they come only from the odd entries of kApps.
    const char* app = kApps[i % 6];
    std::string id = random_uuid();
    std::string kind, content, hash;
    std::vector<std::uint8_t> png;
    // Items 1999, 3999 and so on are images. These indexes end in 9, so each takes the place of a
    // text.
    if (i % 2000 == 1999) {
      kind = "image";
      png = small_png(random);
      hash = content_hash(png);
    } else {
      // Every branch writes i into the content, so two items differ even when their words are the
      // same.
      switch (i % 10) {
        case 3:
          kind = "url";
          content = "https://www." + words[i % words.size()] + ".com.br/" +
                    sentence(random, words, 1) + "?n=" + std::to_string(i);
          break;
        case 7:
          kind = "code";
          content = "const " + words[i % words.size()] + " = (valor) => {\n  return " +
                    sentence(random, words, 6) + ";\n}\n// " + std::to_string(i);
          break;
        default:
          kind = "text";
          content = sentence(random, words, words_in_text(random)) + " #" + std::to_string(i);
      }
      hash = text_content_hash(content);
    }
    // One roll decides both flags, so no item has both: 0 to 9 makes a favourite, 10 or 11 a
    // pinned item.
    int roll = per_thousand(random);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(item.get());
    item.bind_text(1, id);
    item.bind_text(2, kind);
    item.bind_text(3, content);
    item.bind_text(4, hash);
    item.bind_text(5, app);
    item.bind_text(6, std::string("Documento ") + std::to_string(i % 97) + " - " + app);
    item.bind_int(7, roll < 10 ? 1 : 0);
    item.bind_int(8, roll >= 10 && roll < 12 ? 1 : 0);
    item.bind_int(9, at);
    must(static_cast<bool>(item.run()), "item insert");
    if (!png.empty()) {
      sqlite3_reset(picture.get());
      picture.bind_text(1, id);
      picture.bind_blob(2, png);
      must(static_cast<bool>(picture.run()), "image insert");
    }
    text_bytes += std::int64_t(content.size());
  }
  must(bulk.commit(), "commit");
  // A negative size counts KiB, so this goes from 512 MiB back to about 2 MB.
  must(connection.execute("PRAGMA cache_size=-2000"), "cache size");
  must(connection.execute("PRAGMA journal_mode=WAL"), "journal mode");
  return text_bytes;
}

}  // namespace quorvelin::testing
