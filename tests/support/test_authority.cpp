/*
 * Builds a throwaway set of keys and certificates by running openssl through the shell, and shares
 * it across the process. The first call to test_authority creates the folder and files; later
 * calls return the same object, and the folder is removed at normal exit. A failing command
 * throws, which leaves the static unset, so the next call starts over in a new folder.
 */
#include "test_authority.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvelin::testing {
namespace {

void run(const std::string& command) {
  // Output is discarded, so the command in the exception is the only clue to what failed.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command);
  }
}

TestAuthority make_authority() {
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "quorvelin-test-ca-XXXXXX").string();
  if (!::mkdtemp(folder_template.data())) throw std::runtime_error("mkdtemp failed");
  TestAuthority authority;
  authority.folder = folder_template;
  const auto in = [&](const char* name) { return (authority.folder / name).string(); };
  authority.ca_file = in("ca.pem");
  authority.server_cert = in("server.pem");
  authority.server_key = in("server.key");
  authority.rogue_cert = in("rogue.pem");
  authority.rogue_key = in("rogue.key");
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  run("openssl req -x509 " + ec + " -keyout " + in("ca.key") + " -out " + in("ca.pem") +
      " -days 2 -subj '/CN=Quorvelin Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
      " -addext 'keyUsage=critical,keyCertSign,cRLSign'");
  run("openssl req -new " + ec + " -keyout " + in("server.key") + " -out " + in("server.csr") +
      " -subj '/CN=127.0.0.1'");
  {
    // The inner block closes the stream, which flushes the file before openssl reads it.
    std::ofstream ext(in("server.ext"));
    ext << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
           "extendedKeyUsage=serverAuth\n";
  }
  run("openssl x509 -req -in " + in("server.csr") + " -CA " + in("ca.pem") + " -CAkey " +
      in("ca.key") + " -CAcreateserial -days 2 -sha256 -extfile " + in("server.ext") + " -out " +
      in("server.pem"));
  // Same address as the server certificate but signed by its own key, so only the issuer sets it
  // apart.
  run("openssl req -x509 " + ec + " -keyout " + in("rogue.key") + " -out " + in("rogue.pem") +
      " -days 2 -subj '/CN=127.0.0.1' -addext 'subjectAltName=IP:127.0.0.1'");
  return authority;
}

}  // namespace

const TestAuthority& test_authority() {
  static const TestAuthority authority = [] {
    TestAuthority made = make_authority();
    // Static, so the exit handler reaches it without a capture; built before atexit is called, so
    // it is still alive when the handler runs.
    static const std::filesystem::path folder = made.folder;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return made;
  }();
  return authority;
}

}  // namespace quorvelin::testing
