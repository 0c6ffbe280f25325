#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvelin::testing {

// The tests' other X client (x_client/), built before the tests; see its main.cpp for the
// sub-commands. Its name holds no "quorvelin", so capture counts it as another program.
std::filesystem::path test_client_program();

// The client running one sub-command ({"own-clipboard", "UTF8_STRING=/tmp/x"}), its standard
// output read line by line; ended with the object.
class TestClient {
 public:
  explicit TestClient(const std::vector<std::string>& arguments);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  pid_t pid() const { return pid_; }
  // The next line it printed ("ready", "saved", "piece"...); empty when none came within
  // the wait.
  std::string next_line(std::chrono::milliseconds wait = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace quorvelin::testing
