#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvelin::updates {

// A minisign public key: its 8-byte id and the Ed25519 key.
struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// From the Base64 text of a public-key file (an "untrusted comment:" line, then the key
// line: Base64 of "Ed", the id and the key). none when it does not decode.
std::optional<MinisignKey> decode_public_key_file(std::string_view base64_file);

// true only when `signature_file_base64` (the Base64 text of a .minisig file) is a signature
// of `data` by `key`: "ED" (BLAKE2b-512 of the data signed) or "Ed" (the data signed as is),
// made with that key id, and with a trusted comment that the global signature covers.
bool minisign_verify(std::span<const std::uint8_t> data, std::string_view signature_file_base64,
                     const MinisignKey& key);

// Base64 with the standard alphabet and padding; none on any other character.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quorvelin::updates
