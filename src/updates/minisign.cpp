/*
 * Decodes minisign public keys and checks signatures with libsodium. Both file kinds arrive as
 * Base64 of the whole file, and their key and signature lines are Base64 again, so decode_base64
 * runs twice on the way in. minisign_verify first checks layout, algorithm and key id, then the
 * signature over the data, and last the one over the trusted comment. Any failed step ends in none
 * or false, without saying which.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorvelin::updates {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init gives 1 when already initialised, which is fine too. The result is kept, so a
  // failure is not retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\nb\n" gives two lines. The views point into text,
  // which must outlive them.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters give three bytes; the extra 3 leave room for an incomplete last group.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so even a trailing newline matters. Because end is passed,
  // libsodium reports where it stopped instead of failing, and the comparison below rejects
  // leftovers.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::optional<MinisignKey> decode_public_key_file(std::string_view base64_file) {
  const auto file = decode_base64(base64_file);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::nullopt;
  const auto raw = decode_base64(lines[1]);
  // 42 bytes: the label at 0, the id at 2 and the key at 10. The label is "Ed" even for keys whose
  // signatures use "ED".
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignKey key;
  std::memcpy(key.id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

bool minisign_verify(std::span<const std::uint8_t> data, std::string_view signature_file_base64,
                     const MinisignKey& key) {
  if (!sodium_ready()) return false;
  const auto file = decode_base64(signature_file_base64);
  if (!file) return false;
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return false;
  }
  const auto signature = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // The first must have 2 + 8 + 64 = 74 bytes, the second 64. The fixed offsets below rely on this
  // check.
  if (!signature || signature->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return false;
  }
  const std::string_view algorithm(signature->data(), 2);
  if (algorithm != "ED" && algorithm != "Ed") return false;
  // Tells early that the signature names another key; the proof is the verification below.
  if (std::memcmp(signature->data() + 2, key.id.data(), key.id.size()) != 0) return false;
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  bool data_signed = false;
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The digest length is a parameter of BLAKE2b, so it must be the full 64 bytes the signer
    // used.
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    data_signed = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data()) == 0;
  } else {
    data_signed = crypto_sign_verify_detached(sig, data.data(), data.size(), key.key.data()) == 0;
  }
  if (!data_signed) return false;

  // The global signature covers the data signature followed by the trusted comment.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // Only the 64 signature bytes are covered, without the label and id before them, and the comment
  // goes in without its prefix or line end.
  std::string covered(signature->data() + 10, crypto_sign_BYTES);
  covered.append(comment);
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                     reinterpret_cast<const unsigned char*>(covered.data()),
                                     covered.size(), key.key.data()) == 0;
}

}  // namespace quorvelin::updates
