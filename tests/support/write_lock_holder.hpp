#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvelin::testing {

// Another program that holds the database file's write lock (BEGIN EXCLUSIVE) for a while,
// as a backup tool or an open sqlite3 shell does: a connection of its own on a thread of its
// own. The lock is held once the constructor returns; the holder commits after `hold`.
class WriteLockHolder {
 public:
  WriteLockHolder(const std::filesystem::path& database, std::chrono::milliseconds hold) {
    std::promise<bool> taken;
    auto held = taken.get_future();
    thread_ = std::thread([path = database.string(), hold, taken = std::move(taken)]() mutable {
      sqlite3* db = nullptr;
      bool locked =
          sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
          sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
      taken.set_value(locked);
      if (locked) {
        std::this_thread::sleep_for(hold);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
      sqlite3_close(db);
    });
    if (!held.get()) {
      thread_.join();
      throw std::runtime_error("the write lock of " + database.string() + " could not be taken");
    }
  }
  ~WriteLockHolder() { thread_.join(); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;

 private:
  std::thread thread_;
};

}  // namespace quorvelin::testing
