/*
 * Makes minisign key and signature texts with libsodium, with options that produce deliberately
 * mismatched ones. The constructor draws a random key id and an Ed25519 key pair; the const
 * methods then sign with them and wrap the results in minisign's text layout.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>

namespace quorvelin::testing {

std::string to_base64(std::string_view bytes) {
  // The length macro counts the terminating NUL: 3 bytes give 5, cut to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

MinisignSigner::MinisignSigner() {
  // A negative result alone is failure; later signers in the same process get 1, as the library is
  // already initialised.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  randombytes_buf(id_.data(), id_.size());
  crypto_sign_keypair(public_.data(), secret_.data());
}

std::string MinisignSigner::public_key_file_base64() const {
  // The key line holds 2 + 8 + 32 = 42 bytes, which become 56 Base64 characters. The finished file
  // is then encoded a second time as a whole.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(id_.data()), id_.size());
  raw.append(reinterpret_cast<const char*>(public_.data()), public_.size());
  const std::string file = "untrusted comment: minisign public key TEST\n" + to_base64(raw) + "\n";
  return to_base64(file);
}

std::string MinisignSigner::signature_file(std::string_view data, const Options& options) const {
  unsigned char signature[crypto_sign_BYTES];
  // The prehashed form signs the 64-byte BLAKE2b digest of the data, the legacy form the data
  // itself.
  if (options.form == Form::prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_.data());
  } else {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), secret_.data());
  }
  // An overriding `algorithm` changes the label only; `form` still decides which bytes were
  // signed.
  std::string algorithm = !options.algorithm.empty()
                              ? options.algorithm
                              : (options.form == Form::prehashed ? "ED" : "Ed");
  const bool own_id = options.key_id == std::array<std::uint8_t, 8>{};
  const auto& id = own_id ? id_ : options.key_id;
  std::string line = algorithm;
  line.append(reinterpret_cast<const char*>(id.data()), id.size());
  line.append(reinterpret_cast<const char*>(signature), sizeof signature);

  // The global signature covers the 64 signature bytes followed by the trusted comment, without
  // the label or the key id.
  std::string covered(reinterpret_cast<const char*>(signature), sizeof signature);
  covered += options.trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.data()),
                       covered.size(), secret_.data());
  // A differing `written_comment` leaves the data's signature valid while the global one no longer
  // matches the file.
  const std::string written =
      options.written_comment.empty() ? options.trusted_comment : options.written_comment;
  return "untrusted comment: signature from minisign secret key\n" + to_base64(line) +
         "\ntrusted comment: " + written + "\n" +
         to_base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
}

std::string MinisignSigner::signature_base64(std::string_view data, const Options& options) const {
  return to_base64(signature_file(data, options));
}

}  // namespace quorvelin::testing
