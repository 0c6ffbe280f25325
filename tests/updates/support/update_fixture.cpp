/*
 * Support for the update tests: a temporary folder, a sink that records events and a fixture with
 * a store on a real file.
 */
#include "update_fixture.hpp"

#include <stdlib.h>

#include <stdexcept>

namespace quorvelin::testing {

TempFolder::TempFolder() {
  // mkdtemp writes the final name over the XXXXXX, so it needs a buffer it can change.
  std::string folder_template =
      (std::filesystem::temp_directory_path() / "quorvelin-test-XXXXXX").string();
  if (!::mkdtemp(folder_template.data())) throw std::runtime_error("mkdtemp failed");
  path_ = folder_template;
}

TempFolder::~TempFolder() {
  // A destructor must not throw; with an error code a failed removal is passed over.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void RecordingSink::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back({std::nullopt, std::string(event), payload});
}

void RecordingSink::emit_to(std::string_view label, std::string_view event,
                            const nlohmann::ordered_json& payload) {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.push_back({std::string(label), std::string(event), payload});
}

std::vector<RecordingSink::Event> RecordingSink::events() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Returns a copy made under the lock, so later events do not change what a test is looking at.
  return events_;
}

void RecordingSink::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  events_.clear();
}

StoreTest::StoreTest() {
  // folder_ is declared before store_, so the store is destroyed before its folder is removed.
  auto opened = storage::Store::open((folder_.path() / "quorvelin.db").string());
  if (!opened) throw std::runtime_error(opened.error());
  store_ = std::move(opened.value());
}

}  // namespace quorvelin::testing
