#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvelin::testing {

// A minisign key pair made with libsodium for one test: the Base64 public-key file the
// updater is given, and signature files in the two forms.
class MinisignSigner {
 public:
  MinisignSigner();

  // Base64 text of the public-key file ("untrusted comment: ..." and the key line).
  std::string public_key_file_base64() const;

  enum class Form { prehashed, legacy };
  struct Options {
    Form form = Form::prehashed;
    std::string trusted_comment = "timestamp:1766300000\tfile:quorvelin-installer";
    // When set, the trusted comment written into the file (the global signature still
    // covers `trusted_comment`).
    std::string written_comment;
    std::array<std::uint8_t, 8> key_id{};  // all zero: this key's id
    std::string algorithm;                 // when set, written instead of "ED"/"Ed"
  };
  // The signature file's text, and its Base64 form as a release record carries it.
  std::string signature_file(std::string_view data, const Options& options) const;
  std::string signature_file(std::string_view data) const { return signature_file(data, {}); }
  std::string signature_base64(std::string_view data, const Options& options) const;
  std::string signature_base64(std::string_view data) const { return signature_base64(data, {}); }

 private:
  std::array<std::uint8_t, 8> id_{};
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
};

std::string to_base64(std::string_view bytes);

}  // namespace quorvelin::testing
