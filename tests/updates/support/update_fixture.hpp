#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/events.hpp"
#include "storage/store.hpp"

namespace quorvelin::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every event sent, in order.
class RecordingSink : public shell::EventSink {
 public:
  struct Event {
    std::optional<std::string> label;  // none: every window
    std::string name;
    nlohmann::json payload;
  };
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const nlohmann::ordered_json& payload) override;
  std::vector<Event> events();
  void clear();

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// A store on a real database file in a temporary folder.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest();
  TempFolder folder_;
  std::unique_ptr<storage::Store> store_;
};

}  // namespace quorvelin::testing
