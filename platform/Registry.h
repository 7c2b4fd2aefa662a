#pragma once
// The settings store of the current user: keys separated by "\", each
// holding named, typed values (DWORD integers and strings), as the program
// and its modules keep their settings.
//
// Backed by one SQLite database per user, by default
// $XDG_CONFIG_HOME/korbelt/registry.db ($HOME/.config when XDG_CONFIG_HOME is
// unset). Key paths and value names compare without regard to ASCII letter
// case; a leading or trailing "\" in a key path is ignored. Every write is
// its own transaction unless it runs inside a TRegistryTransaction, so that
// the program and its modules, in one process or several, never clobber each
// other.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class TRegistryRead {
  Ok,         // the value exists with the asked type; the out value is set
  Missing,    // no such key or value; the out value is unchanged
  WrongType,  // the value exists with another type; the out value is unchanged
  Error,      // the store could not be read; the out value is unchanged
};

class TRegistryStore {
 public:
  // The store of the current user, opened at its first use.
  static TRegistryStore& CurrentUser();

  // Points the current user's store at another database file (tests). The
  // next access opens it; folders on the way are created. An empty path
  // means the default file again.
  static void SetDatabasePath(const std::string& path);
  // The database file the current user's store uses.
  static std::string DatabasePath();

  // Creates the key and every key on its path. False when the store cannot
  // be written.
  bool CreateKey(std::string_view key);
  bool KeyExists(std::string_view key);
  bool ValueExists(std::string_view key, std::string_view name);

  TRegistryRead ReadInteger(std::string_view key, std::string_view name, int32_t& value);
  TRegistryRead ReadString(std::string_view key, std::string_view name, std::string& value);

  // Writes create the key when it is missing and replace a value of the same
  // name whatever its type was.
  bool WriteInteger(std::string_view key, std::string_view name, int32_t value);
  bool WriteString(std::string_view key, std::string_view name, std::string_view value);

  // Removes one value; true when it is gone afterwards (also when it never
  // existed). The key stays.
  bool DeleteValue(std::string_view key, std::string_view name);
  // Removes the key with every value and key below it; true when it is gone
  // afterwards. The root key cannot be removed.
  bool DeleteKey(std::string_view key);
  // True when the key exists and holds neither values nor keys below it.
  bool KeyIsEmpty(std::string_view key);
  // The names of the keys right under `key`, in order; empty when it has none
  // or the store cannot be read.
  std::vector<std::string> SubKeys(std::string_view key);

  ~TRegistryStore();
  TRegistryStore(const TRegistryStore&) = delete;
  TRegistryStore& operator=(const TRegistryStore&) = delete;

 private:
  friend class TRegistryTransaction;
  struct Impl;
  TRegistryStore();
  std::unique_ptr<Impl> impl_;
};

// Groups writes into one transaction: all of them land, or none (a crash or
// a failed write leaves the values as they were before). Writes of other
// threads wait until the transaction ends. Not committed means rolled back.
class TRegistryTransaction {
 public:
  explicit TRegistryTransaction(TRegistryStore& store);
  ~TRegistryTransaction();
  TRegistryTransaction(const TRegistryTransaction&) = delete;
  TRegistryTransaction& operator=(const TRegistryTransaction&) = delete;

  // False when the transaction could not be committed (it is then rolled
  // back) or when any write inside it failed.
  bool Commit();

 private:
  TRegistryStore& store_;
  bool active_ = false;
};
