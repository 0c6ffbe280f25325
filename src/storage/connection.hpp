#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvelin::storage {

class Connection;

// A prepared statement borrowed from the connection's cache. Reset and unbound when the
// borrow ends, so the next user finds it fresh. Bind indexes are 1-based as in SQL.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  bool bind_text(int index, std::string_view text);
  bool bind_int(int index, std::int64_t value);
  bool bind_blob(int index, const std::vector<std::uint8_t>& bytes);
  bool bind_null(int index);
  bool bind_optional(int index, std::optional<std::int64_t> value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  std::string column_text(int index) const;
  std::int64_t column_int(int index) const;
  std::vector<std::uint8_t> column_blob(int index) const;
  bool column_is_null(int index) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The SQLite connection with its cache of prepared statements: 16 entries keyed by the
// SQL text, the least recently used dropped first.
class Connection {
 public:
  static constexpr std::size_t kCacheCapacity = 16;

  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // A cached statement for the SQL text; empty when it cannot be prepared.
  Statement prepare(const std::string& sql);

  // Runs one or more statements without results; false on any failure.
  bool execute(const char* sql);

  // Rows changed by the last statement.
  std::int64_t changes() const;

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  sqlite3* db_;
  std::list<Entry> lru_;  // front: most recently used
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
};

}  // namespace quorvelin::storage
