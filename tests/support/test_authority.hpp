#pragma once

#include <filesystem>

namespace quorvelin::testing {

// A certificate authority made with the openssl tool when a test program first asks for it:
// a server certificate it signed for 127.0.0.1, and a self-signed one it did not.
struct TestAuthority {
  std::filesystem::path folder;
  std::filesystem::path ca_file;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  std::filesystem::path rogue_cert;  // self-signed: no client that trusts only ca_file accepts it
  std::filesystem::path rogue_key;
};

const TestAuthority& test_authority();

}  // namespace quorvelin::testing
