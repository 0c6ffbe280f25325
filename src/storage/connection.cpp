#include "storage/connection.hpp"

namespace quorvelin::storage {

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    owner_ = std::exchange(other.owner_, nullptr);
    failure_ = other.failure_;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (!stmt_) return;
  if (owner_) {
    owner_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  owner_ = nullptr;
}

SqlStatus Statement::bind_text(int index, std::string_view text) {
  if (!stmt_) return SqlStatus(failure_);
  // A non-null pointer even for the empty text, so it binds '' and not NULL.
  const char* data = text.data() ? text.data() : "";
  return SqlStatus(
      sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

SqlStatus Statement::bind_int(int index, std::int64_t value) {
  if (!stmt_) return SqlStatus(failure_);
  return SqlStatus(sqlite3_bind_int64(stmt_, index, value));
}

SqlStatus Statement::bind_blob(int index, const std::vector<std::uint8_t>& bytes) {
  if (!stmt_) return SqlStatus(failure_);
  // SQLite binds a null pointer as NULL; an empty picture must stay a zero-length blob.
  static const std::uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? static_cast<const void*>(&kEmpty) : bytes.data();
  return SqlStatus(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

SqlStatus Statement::bind_null(int index) {
  if (!stmt_) return SqlStatus(failure_);
  return SqlStatus(sqlite3_bind_null(stmt_, index));
}

SqlStatus Statement::bind_optional(int index, std::optional<std::int64_t> value) {
  return value ? bind_int(index, *value) : bind_null(index);
}

SqlStatus Statement::bind_texts(int first, std::initializer_list<std::string_view> texts) {
  SqlStatus status;
  int index = first;
  for (std::string_view text : texts) {
    if (!(status = bind_text(index++, text))) break;
  }
  return status;
}

int Statement::step() {
  if (!stmt_) return failure_;
  return sqlite3_step(stmt_);
}

SqlStatus Statement::run() {
  int rc;
  do {
    rc = step();
  } while (rc == SQLITE_ROW);
  return SqlStatus(rc);
}

std::string Statement::column_text(int index) const {
  if (!stmt_) return {};
  // Text first, then size: sqlite3_column_text may convert the value to UTF-8, and the size must
  // be that of the result.
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  int size = sqlite3_column_bytes(stmt_, index);
  if (!text || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  // NULL is tested before the read, since column_text returns an empty string for NULL and for
  // empty text alike.
  if (!stmt_ || column_is_null(index)) return std::nullopt;
  return column_text(index);
}

std::int64_t Statement::column_int(int index) const {
  if (!stmt_) return 0;
  return sqlite3_column_int64(stmt_, index);
}

std::vector<std::uint8_t> Statement::column_blob(int index) const {
  if (!stmt_) return {};
  const void* data = sqlite3_column_blob(stmt_, index);
  int size = sqlite3_column_bytes(stmt_, index);
  if (!data || size <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

bool Statement::column_is_null(int index) const {
  if (!stmt_) return true;
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

// ---- Connection ----

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      lru_(std::move(other.lru_)),
      index_(std::move(other.index_)),
      by_stmt_(std::move(other.by_stmt_)) {
  // A moved std::list keeps its nodes, so the iterators and string views in the maps stay valid
  // for the new owner.
  other.lru_.clear();
  other.index_.clear();
  other.by_stmt_.clear();
}

Connection::~Connection() {
  for (auto& entry : lru_) sqlite3_finalize(entry.stmt);
  if (db_) sqlite3_close_v2(db_);
}

Statement Connection::prepare(const std::string& sql) {
  if (!db_) return {};
  auto found = index_.find(sql);
  if (found != index_.end()) {
    auto entry = found->second;
    if (!entry->borrowed) {
      lru_.splice(lru_.begin(), lru_, entry);
      entry->borrowed = true;
      return Statement(entry->stmt, this);
    }
    // Already lent out (a nested user of the same SQL): a private copy serves this one.
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
      sqlite3_finalize(stmt);
      return Statement::failed(rc != SQLITE_OK ? rc : SQLITE_MISUSE);
    }
    return Statement(stmt);
  }

  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()) + 1,
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK || !stmt) {
    sqlite3_finalize(stmt);
    return Statement::failed(rc != SQLITE_OK ? rc : SQLITE_MISUSE);
  }
  lru_.push_front(Entry{sql, stmt, true});
  auto entry = lru_.begin();
  index_.emplace(std::string_view(entry->sql), entry);
  by_stmt_.emplace(stmt, entry);
  drop_unborrowed_beyond_capacity();
  return Statement(stmt, this);
}

// Walks from the least recently lent end and skips what is lent, so the cache can stay above its
// capacity. With a capacity of 2 and the list A, B, C (lent), D, it drops D, passes C, drops B and
// stops at A, C. The it++ steps past the victim, so the next --it lands on the entry before it.
void Connection::drop_unborrowed_beyond_capacity() {
  auto it = lru_.end();
  while (lru_.size() > kCacheCapacity && it != lru_.begin()) {
    --it;
    if (it->borrowed) continue;
    auto victim = it++;
    index_.erase(std::string_view(victim->sql));
    by_stmt_.erase(victim->stmt);
    sqlite3_finalize(victim->stmt);
    lru_.erase(victim);
  }
}

void Connection::give_back(sqlite3_stmt* stmt) {
  // The reset ends a read the statement may still hold open; clearing the bindings keeps old
  // values from the next borrower.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto found = by_stmt_.find(stmt);
  if (found == by_stmt_.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  found->second->borrowed = false;
  // While more than the capacity were lent at once the cache grew; shrink it back now.
  drop_unborrowed_beyond_capacity();
}

bool Connection::execute(const char* sql) {
  if (!db_) return false;
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::int64_t Connection::changes() const {
  return db_ ? sqlite3_changes64(db_) : 0;
}

bool Connection::in_transaction() const {
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Connection::rollback_if_open() {
  // SQLite rolls back by itself on some errors, such as a full disk, and a second ROLLBACK would
  // then fail.
  if (in_transaction()) execute("ROLLBACK");
}

// ---- Transaction ----

Transaction::~Transaction() {
  if (open_) rollback();
}

bool Transaction::begin(const char* sql) {
  open_ = connection_.execute(sql);
  return open_;
}

bool Transaction::commit() {
  if (!open_) return false;
  bool committed = connection_.execute("COMMIT");
  // A COMMIT that fails, for example on a busy database, can leave the transaction open; it is
  // rolled back so that the connection can begin a new one.
  if (!committed) connection_.rollback_if_open();
  open_ = false;
  return committed;
}

void Transaction::rollback() {
  connection_.rollback_if_open();
  open_ = false;
}

}  // namespace quorvelin::storage
