#pragma once
// Helpers of the manager and watch-folder tests: the manager's waits
// shortened, a debug-line capture that other threads may write while the
// test reads it, and a bounded wait for a condition.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/VantorixManager.h"
#include "platform/DebugOutput.h"
#include "platform/WaitUntil.h"

inline TVantorixManagerTiming FastTiming() {
  TVantorixManagerTiming timing;
  timing.LoadSpacing = std::chrono::milliseconds(0);
  timing.LoadPause = std::chrono::milliseconds(0);
  timing.Watch.PollInterval = std::chrono::milliseconds(5);
  timing.Watch.SettleTime = std::chrono::milliseconds(0);
  return timing;
}

// Waits until `condition` holds; false when it still does not after a long
// time (a hang, not a slow run).
inline bool WaitUntil(const std::function<bool()>& condition) {
  return WaitUntil(condition, std::chrono::seconds(30));
}

// Collects the debug lines written on any thread while it lives.
class TLineCapture {
 public:
  TLineCapture() {
    previous_ = SetDebugSink([this](std::string_view line) {
      std::lock_guard guard(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~TLineCapture() { SetDebugSink(std::move(previous_)); }
  TLineCapture(const TLineCapture&) = delete;
  TLineCapture& operator=(const TLineCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  // The lines that begin with `prefix`, with the prefix cut off.
  std::vector<std::string> LinesStartingWith(std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
    }
    return found;
  }
  bool Contains(std::string_view line) {
    for (const std::string& each : Lines()) {
      if (each == line) return true;
    }
    return false;
  }
  bool WaitFor(std::string_view line) {
    return WaitUntil([&] { return Contains(line); });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  DebugSink previous_;
};

// The batch list as GetBatchItem reads it (the IDs are not read).
inline std::vector<TMediaClip> BatchItems(TVantorixManager& manager) {
  std::vector<TMediaClip> items;
  for (int32_t i = 0; i < manager.GetBatchListCount(); ++i) {
    TMediaClip item;
    int32_t status = 0;
    int32_t ordinal = 0;
    EXPECT_EQ(manager.GetBatchItem(static_cast<uint32_t>(i), item.FileName, item.Duration, status, ordinal), S_OK);
    item.Status = static_cast<TMediaClipStatus>(status);
    items.push_back(std::move(item));
  }
  return items;
}

inline std::vector<std::string> ListedFiles(TVantorixManager& manager) {
  std::vector<std::string> files;
  for (const TMediaClip& item : BatchItems(manager)) files.push_back(item.FileName);
  return files;
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// Opens the file for reading, reads it all and closes it, as a module does.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
