#include "Registry.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <system_error>
#include <variant>
#include <vector>

#include "DebugOutput.h"

namespace {

// Value type codes, numbered as the Windows registry numbers them.
constexpr int kTypeString = 1;   // REG_SZ
constexpr int kTypeInteger = 4;  // REG_DWORD

// How long a write waits for another process holding the database before it fails.
constexpr int kBusyTimeoutMs = 5000;

// Every key on a path has a row in keys; vals.key is the path of the key holding the value. NOCASE folds ASCII
// letters only, which is exactly the comparison the store promises; the first spelling of a key or name is kept.
// The data column has no declared type, so SQLite stores integers and text as given, without conversion. Run inside a
// transaction: a new store gets its tables in the same transaction as whatever is written first, so that the first
// start of a new user syncs the disk once.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(path TEXT NOT NULL PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS vals(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data, PRIMARY KEY(key, name)) WITHOUT ROWID;";

using TValue = std::variant<int32_t, std::string_view>;

int TypeCode(const TValue& value) { return std::holds_alternative<int32_t>(value) ? kTypeInteger : kTypeString; }

// A statement of the connection for `sql` that is not running, or nullptr. The connection keeps every statement
// prepared on it until it is closed.
sqlite3_stmt* PreparedStatement(sqlite3* db, const char* sql) {
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
    if (!sqlite3_stmt_busy(stmt) && std::strcmp(sqlite3_sql(stmt), sql) == 0) return stmt;
  }
  return nullptr;
}

// Finalizes every statement of the connection, as closing it needs.
void FinalizeStatements(sqlite3* db) {
  while (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr)) sqlite3_finalize(stmt);
}

// A statement whose parameters are bound in order. Prepared once per connection and kept (preparing costs more than
// running it: a first start writes hundreds of defaults), it is reset and its bindings cleared when it goes out of
// scope.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql)
      : stmt_(PreparedStatement(db, sql)),
        status_(stmt_ != nullptr ? SQLITE_OK : sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)) {}
  ~TStatement() {
    sqlite3_reset(stmt_);
    if (stmt_ != nullptr) sqlite3_clear_bindings(stmt_);
  }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int64_t number) { return Check(sqlite3_bind_int64(stmt_, ++bound_, number)); }
  TStatement& Bind(std::string_view text) {
    // An empty view may have no data pointer, which SQLite would bind as NULL instead of an empty text.
    const char* data = text.data() != nullptr ? text.data() : "";
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return Check(SQLITE_TOOBIG);
    return Check(sqlite3_bind_text(stmt_, ++bound_, data, static_cast<int>(text.size()), SQLITE_STATIC));
  }
  TStatement& Bind(const TValue& value) {
    return std::visit([this](auto data) -> TStatement& { return Bind(data); }, value);
  }

  // SQLITE_ROW, SQLITE_DONE, or the error code of the step, the preparation or a binding.
  int Step() { return status_ == SQLITE_OK ? sqlite3_step(stmt_) : status_; }
  // Runs a statement that returns no rows; true when it completed.
  bool Run() { return Step() == SQLITE_DONE; }

  int64_t Integer(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : "";
  }

 private:
  TStatement& Check(int result) {
    if (status_ == SQLITE_OK) status_ = result;
    return *this;
  }

  sqlite3_stmt* stmt_ = nullptr;
  int status_;
  int bound_ = 0;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The key path without leading and trailing "\"; the empty path is the root key.
std::string_view NormalizedKey(std::string_view key) {
  const size_t first = key.find_first_not_of('\\');
  if (first == std::string_view::npos) return {};
  return key.substr(first, key.find_last_not_of('\\') - first + 1);
}

// Creates every key on `path` ("A", "A\B", "A\B\C" for "A\B\C"). The root key is the store itself and has no row.
bool InsertKeyPath(sqlite3* db, std::string_view path) {
  if (path.empty()) return true;
  for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
    TStatement insert(db, "INSERT OR IGNORE INTO keys(path) VALUES(?)");
    if (!insert.Bind(path.substr(0, end)).Run()) return false;
    if (end == std::string_view::npos) return true;
  }
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // A service or a stripped environment may have no HOME; the password database still knows the folder.
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// $XDG_CONFIG_HOME/korbelt/registry.db, or $HOME/.config/korbelt/registry.db when XDG_CONFIG_HOME is unset, empty
// or relative (a relative one is invalid by the XDG rules). Empty when no home folder is known.
std::string DefaultDatabasePath() {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    config = home + "/.config";
  } else {
    return {};
  }
  return config + "/korbelt/registry.db";
}

// Opens, creating when missing, the database at `path`, and tells whether it holds the store's tables (a new one does
// not: the first transaction on it makes them). Nullptr when the file cannot be opened or is no usable database;
// `error` then says why.
sqlite3* OpenDatabase(const std::string& path, bool& hasTables, std::string& error) {
  // SQLite would take an empty name for a private temporary database that forgets everything written to it.
  if (path.empty()) {
    error = "no home folder to keep the settings in";
    return nullptr;
  }
  // A folder that cannot be created shows as the open failing below.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

  sqlite3* db = nullptr;
  // NOMUTEX: the store's own mutex already serialises every use of the connection.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) == SQLITE_OK &&
      sqlite3_busy_timeout(db, kBusyTimeoutMs) == SQLITE_OK) {
    // Reading the schema also tells a usable database from any other file.
    TStatement tables(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')");
    if (tables.Step() == SQLITE_ROW) {
      hasTables = tables.Integer(0) == 2;
      return db;
    }
  }
  error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  if (db != nullptr) FinalizeStatements(db);
  sqlite3_close_v2(db);  // a failed open still returns a handle to free
  return nullptr;
}

}  // namespace

struct TRegistryStore::Impl {
  // A TRegistryTransaction that has not ended yet; nested ones stack up, innermost last.
  struct TOpenTransaction {
    bool begun;   // its BEGIN or SAVEPOINT ran on the current connection
    bool failed;  // it can only be rolled back: a write inside failed, or it never began
  };

  // Guards everything below; a TRegistryTransaction holds it from its start to its end, so that the writes of
  // other threads wait while the thread owning the transaction writes on.
  std::recursive_mutex mutex;
  std::string path;  // empty until first needed: then the default
  sqlite3* db = nullptr;
  // The store's tables exist, or are made by the transaction still open; cleared whenever a transaction that may
  // have made them is rolled back.
  bool hasTables = false;
  bool openFailureReported = false;
  std::vector<TOpenTransaction> transactions;

  ~Impl() { Close(); }

  const std::string& ResolvedPath() {
    if (path.empty()) path = DefaultDatabasePath();
    return path;
  }

  void UsePath(const std::string& newPath) {
    std::lock_guard lock(mutex);
    Close();
    path = newPath;
    openFailureReported = false;
  }

  // The open connection, opened at first use; nullptr when the database cannot be opened. Failing opens are retried
  // at every access (the file may become usable) but reported once per path.
  sqlite3* Connection() {
    if (db != nullptr) return db;
    std::string error;
    db = OpenDatabase(ResolvedPath(), hasTables, error);
    if (db == nullptr && !openFailureReported) {
      OutputDebugLine("Settings store " + path + " cannot be used: " + error);
      openFailureReported = true;
    }
    return db;
  }

  void Close() {
    if (db != nullptr) FinalizeStatements(db);
    sqlite3_close_v2(db);
    db = nullptr;
    // Closing rolls back a transaction still open on the connection.
    AbandonTransactions();
  }

  // The open transactions were rolled back under their owners' feet (by Close, or by SQLite on a full disk or an
  // I/O error): none is left to end, and whatever is written inside them until they end must not land on its own.
  void AbandonTransactions() {
    for (TOpenTransaction& open : transactions) open = {false, true};
    hasTables = false;
  }

  // Begins a transaction that is not nested, and makes the store's tables in it when they are missing, so that they
  // land with whatever the transaction writes. False (and nothing begun) when either fails.
  bool BeginOutermost(sqlite3* connection) {
    if (!Exec(connection, "BEGIN IMMEDIATE")) return false;
    if (!hasTables) hasTables = Exec(connection, kSchema);
    if (hasTables) return true;
    Exec(connection, "ROLLBACK");
    return false;
  }

  // Ends a transaction that is not nested; a rollback may take tables it made with it.
  bool EndOutermost(sqlite3* connection, bool commit) {
    if (commit && Exec(connection, "COMMIT")) return true;
    Exec(connection, "ROLLBACK");
    hasTables = false;
    return false;
  }

  // The connection for a query: a store without its tables gets them first, in a transaction of their own (inside
  // a transaction, the transaction has made them).
  sqlite3* QueryConnection() {
    sqlite3* connection = Connection();
    if (connection != nullptr && !hasTables && transactions.empty() && BeginOutermost(connection)) {
      EndOutermost(connection, true);
    }
    return connection;
  }

  // Runs the query `sql` with `params` bound in order and hands its first row, if any, to `takeRow`. Returns
  // SQLITE_ROW, SQLITE_DONE, or an error code (also when the database cannot be opened).
  int QueryFirstRow(const char* sql, std::initializer_list<std::string_view> params,
                    const std::function<void(TStatement&)>& takeRow = {}) {
    return QueryRows(sql, params, takeRow, false);
  }

  // As QueryFirstRow, handing every row to `takeRow` (all of them when `every`); SQLITE_DONE after the last.
  int QueryRows(const char* sql, std::initializer_list<std::string_view> params,
                const std::function<void(TStatement&)>& takeRow, bool every = true) {
    std::lock_guard lock(mutex);
    sqlite3* connection = QueryConnection();
    if (connection == nullptr) return SQLITE_CANTOPEN;
    TStatement query(connection, sql);
    for (std::string_view param : params) query.Bind(param);
    int result = query.Step();
    for (; result == SQLITE_ROW; result = query.Step()) {
      if (takeRow) takeRow(query);
      if (!every) break;
    }
    return result;
  }

  TRegistryRead ReadValue(std::string_view key, std::string_view name, int type,
                          const std::function<void(TStatement&)>& takeData) {
    bool rightType = false;
    const int result = QueryFirstRow("SELECT type, data FROM vals WHERE key = ? AND name = ?",
                                     {NormalizedKey(key), name}, [&](TStatement& row) {
                                       rightType = row.Integer(0) == type;
                                       if (rightType) takeData(row);
                                     });
    if (result == SQLITE_DONE) return TRegistryRead::Missing;
    if (result != SQLITE_ROW) return TRegistryRead::Error;
    return rightType ? TRegistryRead::Ok : TRegistryRead::WrongType;
  }

  // Applies `change` in a transaction of its own, or as part of the innermost open TRegistryTransaction.
  bool Write(const std::function<bool(sqlite3*)>& change) {
    std::lock_guard lock(mutex);
    if (!transactions.empty()) {
      TOpenTransaction& open = transactions.back();
      // Once failed, a transaction writes nothing more: SQLite may already have rolled it back, and a further
      // write would then land on its own.
      if (!open.failed) {
        open.failed = !change(db);
        if (open.failed && sqlite3_get_autocommit(db) != 0) AbandonTransactions();
      }
      return !open.failed;
    }
    sqlite3* connection = Connection();
    if (connection == nullptr || !BeginOutermost(connection)) return false;
    return EndOutermost(connection, change(connection));
  }

  bool WriteValue(std::string_view key, std::string_view name, const TValue& value) {
    const std::string_view keyPath = NormalizedKey(key);
    return Write([&](sqlite3* connection) {
      if (!InsertKeyPath(connection, keyPath)) return false;
      // An upsert, so that the name stays unique in its key whatever type it had.
      TStatement upsert(connection,
                        "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
                        " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
      return upsert.Bind(keyPath).Bind(name).Bind(TypeCode(value)).Bind(value).Run();
    });
  }

  // Takes the mutex, held until EndTransaction. The outermost transaction takes the database's write lock at once
  // (BEGIN IMMEDIATE), so that another process cannot slip in between its reads and writes; nested ones are
  // savepoints. One nested in a failed transaction fails from the start: nothing inside that may land.
  void BeginTransaction() {
    mutex.lock();
    const bool insideFailed = !transactions.empty() && transactions.back().failed;
    sqlite3* connection = insideFailed ? nullptr : Connection();
    const bool begun = connection != nullptr &&
                       (transactions.empty() ? BeginOutermost(connection) : Exec(connection, "SAVEPOINT nested"));
    transactions.push_back({begun, !begun});
  }

  // Commits (when asked and nothing failed) or rolls back the innermost transaction, then releases the mutex taken
  // by BeginTransaction. True when committed.
  bool EndTransaction(bool commit) {
    std::lock_guard lock(mutex, std::adopt_lock);
    const TOpenTransaction open = transactions.back();
    transactions.pop_back();
    if (!open.begun) return false;
    if (transactions.empty()) return EndOutermost(db, commit && !open.failed);
    if (commit && !open.failed && Exec(db, "RELEASE nested")) return true;
    Exec(db, "ROLLBACK TO nested; RELEASE nested");
    return false;
  }
};

TRegistryStore::TRegistryStore() : impl_(std::make_unique<Impl>()) {}

TRegistryStore::~TRegistryStore() = default;

TRegistryStore& TRegistryStore::CurrentUser() {
  // Never destroyed: module libraries and other static objects may still read or write settings while the process
  // exits. Every write is committed when it returns, so nothing is lost by not closing.
  static TRegistryStore* const store = new TRegistryStore;
  return *store;
}

void TRegistryStore::SetDatabasePath(const std::string& path) { CurrentUser().impl_->UsePath(path); }

std::string TRegistryStore::DatabasePath() {
  Impl& impl = *CurrentUser().impl_;
  std::lock_guard lock(impl.mutex);
  return impl.ResolvedPath();
}

bool TRegistryStore::CreateKey(std::string_view key) {
  return impl_->Write([path = NormalizedKey(key)](sqlite3* connection) { return InsertKeyPath(connection, path); });
}

bool TRegistryStore::KeyExists(std::string_view key) {
  // The root key (an empty path) always exists, though it has no row.
  return impl_->QueryFirstRow("SELECT 1 WHERE ?1 = '' OR EXISTS(SELECT 1 FROM keys WHERE path = ?1)",
                              {NormalizedKey(key)}) == SQLITE_ROW;
}

bool TRegistryStore::ValueExists(std::string_view key, std::string_view name) {
  return impl_->QueryFirstRow("SELECT 1 FROM vals WHERE key = ? AND name = ?", {NormalizedKey(key), name}) ==
         SQLITE_ROW;
}

TRegistryRead TRegistryStore::ReadInteger(std::string_view key, std::string_view name, int32_t& value) {
  return impl_->ReadValue(key, name, kTypeInteger,
                          [&value](TStatement& row) { value = static_cast<int32_t>(row.Integer(1)); });
}

TRegistryRead TRegistryStore::ReadString(std::string_view key, std::string_view name, std::string& value) {
  return impl_->ReadValue(key, name, kTypeString, [&value](TStatement& row) { value = row.Text(1); });
}

bool TRegistryStore::WriteInteger(std::string_view key, std::string_view name, int32_t value) {
  return impl_->WriteValue(key, name, value);
}

bool TRegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  return impl_->WriteValue(key, name, value);
}

bool TRegistryStore::DeleteValue(std::string_view key, std::string_view name) {
  return impl_->Write([&](sqlite3* connection) {
    return TStatement(connection, "DELETE FROM vals WHERE key = ? AND name = ?").Bind(NormalizedKey(key)).Bind(name).Run();
  });
}

// The rows of `column` that lie below the key bound as ?1: found by their letter-folded path prefix (the key and
// "\"), not with LIKE, so that "%" or "_" in a key name are not taken as patterns.
namespace {
std::string BelowKey(std::string_view column) {
  const std::string folded = "lower(substr(" + std::string(column) + ", 1, length(?1) + 1))";
  return folded + " = lower(?1 || '\\')";
}
}  // namespace

bool TRegistryStore::DeleteKey(std::string_view key) {
  const std::string_view path = NormalizedKey(key);
  if (path.empty()) return false;
  const std::string values = "DELETE FROM vals WHERE key = ?1 OR " + BelowKey("key");
  const std::string keys = "DELETE FROM keys WHERE path = ?1 OR " + BelowKey("path");
  return impl_->Write([&](sqlite3* connection) {
    return TStatement(connection, values.c_str()).Bind(path).Run() &&
           TStatement(connection, keys.c_str()).Bind(path).Run();
  });
}

std::vector<std::string> TRegistryStore::SubKeys(std::string_view key) {
  const std::string_view path = NormalizedKey(key);
  // The rows below the key whose rest holds no further "\": the keys right under it.
  const std::string query = "SELECT substr(path, length(?1) + 2) FROM keys WHERE " + BelowKey("path") +
                            " AND instr(substr(path, length(?1) + 2), '\\') = 0 ORDER BY path";
  std::vector<std::string> names;
  impl_->QueryRows(query.c_str(), {path}, [&](TStatement& row) { names.push_back(row.Text(0)); });
  return names;
}

bool TRegistryStore::KeyIsEmpty(std::string_view key) {
  const std::string_view path = NormalizedKey(key);
  const std::string query =
      "SELECT 1 WHERE EXISTS(SELECT 1 FROM vals WHERE key = ?1) OR EXISTS(SELECT 1 FROM keys WHERE " +
      BelowKey("path") + ")";
  return KeyExists(path) && impl_->QueryFirstRow(query.c_str(), {path}) == SQLITE_DONE;
}

TRegistryTransaction::TRegistryTransaction(TRegistryStore& store) : store_(store), active_(true) {
  store_.impl_->BeginTransaction();
}

TRegistryTransaction::~TRegistryTransaction() {
  if (active_) store_.impl_->EndTransaction(false);
}

bool TRegistryTransaction::Commit() {
  if (!active_) return false;
  active_ = false;
  return store_.impl_->EndTransaction(true);
}
