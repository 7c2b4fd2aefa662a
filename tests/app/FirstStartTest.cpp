// What the program's start writes to the settings store: the first start of
// a new user writes the defaults of the program and of every module in one
// transaction, and a start that finds them all writes nothing.
//
// The store's database counts the transactions that changed it: SQLite adds
// one to the file change counter (4 bytes, big-endian, at offset 24 of the
// file) for each, in the rollback-journal mode the store uses. Each such
// transaction costs the disk its syncs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "MainWindowTestSupport.h"
#include "platform/Registry.h"

namespace {

// 0 while the database does not exist.
int64_t ChangeCounter() {
  std::ifstream database(TRegistryStore::DatabasePath(), std::ios::binary);
  if (!database) return 0;
  std::array<unsigned char, 28> header{};
  if (!database.read(reinterpret_cast<char*>(header.data()), header.size())) return -1;
  return int64_t{header[24]} << 24 | header[25] << 16 | header[26] << 8 | header[27];
}

// One transaction in all: the new store's tables and every default.
TEST_F(MainWindowTest, FirstStartWritesTheDefaultsInOneTransaction) {
  ASSERT_EQ(ChangeCounter(), 0);
  ShowForm(PROGRAM_DIR);
  ASSERT_EQ(form_->Manager->GetModulesCount(), 2);
  EXPECT_EQ(ChangeCounter(), 1);
  int32_t port = 0;
  EXPECT_EQ(TRegistryStore::CurrentUser().ReadInteger(kVantorixRegistryKey, "IPExternalControlPort", port),
            TRegistryRead::Ok);
  EXPECT_EQ(port, kDefaultIPExternalControlPort);
  int32_t timeout = 0;
  EXPECT_EQ(TRegistryStore::CurrentUser().ReadInteger("Software\\Korbelt\\Korbelt\\Modules\\Tsrex\\",
                                                      "PLAY_TIMEOUT_MS", timeout),
            TRegistryRead::Ok);
  int32_t enabled = 0;
  EXPECT_EQ(TRegistryStore::CurrentUser().ReadInteger(
                "Software\\Korbelt\\Korbelt\\Modules\\Subrex\\ValidationSettings\\", "440_Enabled", enabled),
            TRegistryRead::Ok);
  form_.reset();  // closing saves the settings: a transaction of its own

  const int64_t afterFirstRun = ChangeCounter();
  ShowForm(PROGRAM_DIR);
  EXPECT_EQ(ChangeCounter(), afterFirstRun);
}

}  // namespace
