#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvelin::storage {

class Connection;

// SQLite's result code of one call, kept for the diagnostics line: true when the call did
// what it was asked (SQLITE_OK, or SQLITE_DONE for a statement run to its end).
class SqlStatus {
 public:
  constexpr SqlStatus() = default;
  constexpr explicit SqlStatus(int code) : code_(code) {}
  explicit operator bool() const { return code_ == SQLITE_OK || code_ == SQLITE_DONE; }
  int code() const { return code_; }
  // SQLite's fixed English text for the code: it never quotes the statement or its values.
  const char* text() const { return sqlite3_errstr(code_); }

 private:
  int code_ = SQLITE_OK;
};

// How long a statement that meets a lock of another connection retries before it fails.
inline constexpr int kBusyTimeoutMs = 5000;

// A prepared statement borrowed from the connection's cache. Reset and unbound when the
// borrow ends, so the next user finds it fresh. Bind indexes are 1-based as in SQL,
// column indexes 0-based. A Statement must not outlive the hold of the Store lock under
// which it was prepared.
class Statement {
 public:
  Statement() = default;
  // Adopts a statement of its own (not from the cache); it is finalized when this ends.
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        owner_(std::exchange(other.owner_, nullptr)),
        failure_(other.failure_) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // An empty statement that keeps why it is empty: the code of the failed preparation.
  static Statement failed(int code) {
    Statement empty;
    empty.failure_ = code;
    return empty;
  }

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Each fails when SQLite refuses the value, or with the code of its preparation when the
  // statement is empty (SQLITE_MISUSE when it never was one). Texts and blobs are copied, so
  // the arguments need not outlive the call.
  SqlStatus bind_text(int index, std::string_view text);
  SqlStatus bind_int(int index, std::int64_t value);
  SqlStatus bind_blob(int index, const std::vector<std::uint8_t>& bytes);
  SqlStatus bind_null(int index);
  SqlStatus bind_optional(int index, std::optional<std::int64_t> value);
  // Texts to the parameters from `first` on, in order; stops at the first refusal.
  SqlStatus bind_texts(int first, std::initializer_list<std::string_view> texts);

  // SQLITE_ROW, SQLITE_DONE or an error code (that of an empty statement as above).
  int step();

  // Steps a statement that gives no rows to its end: SQLITE_DONE, or the failing code.
  SqlStatus run();

  std::string column_text(int index) const;
  std::optional<std::string> column_optional_text(int index) const;
  std::int64_t column_int(int index) const;
  std::vector<std::uint8_t> column_blob(int index) const;
  bool column_is_null(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, Connection* owner) : stmt_(stmt), owner_(owner) {}
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  Connection* owner_ = nullptr;  // the cache that lent it; null for a statement of its own
  int failure_ = SQLITE_MISUSE;  // what a call on the empty statement answers
};

// The SQLite connection with its cache of prepared statements: 16 entries keyed by the
// SQL text, the least recently used dropped first. A statement that is borrowed at the
// moment is never dropped; asking for the same SQL while it is borrowed gives a private
// copy, so nested users never share one statement.
class Connection {
 public:
  static constexpr std::size_t kCacheCapacity = 16;

  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // A cached statement for the SQL text; empty, with the preparation's code, when it cannot
  // be prepared.
  Statement prepare(const std::string& sql);

  // Runs one or more statements without results; false on any failure.
  bool execute(const char* sql);

  // Rows changed by the last statement.
  std::int64_t changes() const;

  // true while a transaction is open on the connection.
  bool in_transaction() const;

  // Rolls back when a transaction is still open (after a failed step or commit).
  void rollback_if_open();

  // Number of statements the cache holds now (for tests and diagnostics).
  std::size_t cached_statements() const { return lru_.size(); }

 private:
  friend class Statement;
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool borrowed = false;
  };
  void give_back(sqlite3_stmt* stmt);
  void drop_unborrowed_beyond_capacity();

  sqlite3* db_;
  std::list<Entry> lru_;  // front: most recently used
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  std::unordered_map<sqlite3_stmt*, std::list<Entry>::iterator> by_stmt_;
};

// A transaction that rolls back unless committed. begin() and commit() answer false on
// failure; a failed commit that leaves the transaction open is rolled back at once.
// A transaction that reads before it writes begins with "BEGIN IMMEDIATE": a deferred one
// that has read asks for the write lock only at its first write, and when another
// connection holds it then, SQLite fails at once with SQLITE_BUSY instead of waiting the
// busy time-out (waiting there could deadlock). A deferred one whose first statement writes
// waits like any single write.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  bool begin(const char* sql = "BEGIN DEFERRED");
  bool commit();
  void rollback();

 private:
  Connection& connection_;
  bool open_ = false;
};

}  // namespace quorvelin::storage
