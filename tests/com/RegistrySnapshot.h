#pragma once
// Every key and value of the settings store, read from its database: a
// registration test compares the store before and after.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "platform/Registry.h"

inline std::set<std::string> RegistrySnapshot() {
  std::set<std::string> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(TRegistryStore::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const char* query : {"SELECT 'key ' || path FROM keys", "SELECT 'value ' || key || ' | ' || name || ' = ' || data FROM vals"}) {
    sqlite3_exec(
        db, query,
        [](void* out, int, char** columns, char**) {
          static_cast<std::set<std::string>*>(out)->insert(columns[0]);
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(db);
  return rows;
}
