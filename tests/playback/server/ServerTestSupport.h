#pragma once
// Helpers of the validator server's tests: the shutdown flag as files of
// chosen size and mode, and its value as another process sees it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "ExternalPlugins/DSVantorixOP/DSVantorixInterfaces.h"
#include "ExternalPlugins/DSVantorixOP/DestroyFlag.h"

inline std::string FlagPath() {
  std::string path;
  EXPECT_EQ(DestroyFlagPath(path), S_OK);
  return path;
}

// A flag file of `size` bytes holding `value` (when it fits), with `mode`.
inline void WriteFlagFile(const std::string& path, int64_t size, mode_t mode, int32_t value = 0) {
  unlink(path.c_str());
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  if (size >= kDestroyFlagSize) {
    ASSERT_EQ(pwrite(fd, &value, sizeof value, 0), static_cast<ssize_t>(sizeof value));
  }
  ASSERT_EQ(fchmod(fd, mode), 0);
  close(fd);
}

// The flag's value read from the file, as any process sees it.
inline int32_t ReadFlagFile(const std::string& path) {
  int32_t value = -1;
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, &value, sizeof value, 0), static_cast<ssize_t>(sizeof value));
  close(fd);
  return value;
}

inline void WriteFlagValue(const std::string& path, int32_t value) {
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, &value, sizeof value, 0), static_cast<ssize_t>(sizeof value));
  close(fd);
}

// The interfaces of the validator, each asked of the object as a client asks.
struct TValidatorInterface {
  const char* name;
  IID iid;
};
inline constexpr TValidatorInterface kValidatorInterfaces[] = {
    {"IDSVantorix", IDSVantorix::kIID},
    {"IVXBlackFrameDetectionControl", IVXBlackFrameDetectionControl::kIID},
    {"IVXFreezeFrameDetectionControl", IVXFreezeFrameDetectionControl::kIID},
};

// One object, one identity: IUnknown asked of any of the validator's
// interfaces, reached from any other, is the same pointer.
inline void ExpectOneIdentity(IUnknown* validator) {
  ComPtr<IUnknown> identity;
  ASSERT_EQ(validator->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf())), S_OK);
  for (const TValidatorInterface& from : kValidatorInterfaces) {
    ComPtr<IUnknown> start;
    ASSERT_EQ(validator->QueryInterface(from.iid, reinterpret_cast<void**>(start.ReleaseAndGetAddressOf())), S_OK)
        << from.name;
    for (const TValidatorInterface& to : kValidatorInterfaces) {
      SCOPED_TRACE(std::string(from.name) + " -> " + to.name);
      ComPtr<IUnknown> reached, unknown;
      ASSERT_EQ(start->QueryInterface(to.iid, reinterpret_cast<void**>(reached.ReleaseAndGetAddressOf())), S_OK);
      ASSERT_EQ(reached->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf())), S_OK);
      EXPECT_EQ(unknown.Get(), identity.Get());
    }
  }
}
