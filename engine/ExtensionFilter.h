#pragma once
// The extension filters of the batch list: an include rule and an exclude
// rule, each a list of extensions with their leading dot, at most one of
// them on. The watch threads test names while watching is armed, also
// before a run has started, so every access takes the filter's lock.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The extension filters as the main window keeps them and its dialog edits
// them; each extension with its leading dot.
struct TIncludeExcludeExtensionsSettings {
  int32_t IncludeEnabled = 0;
  std::vector<std::string> IncludeList;
  int32_t ExcludeEnabled = 0;
  std::vector<std::string> ExcludeList;
};

// Dest's flags and lists := Source's. False (with a line) when either is
// missing.
bool CopyIncludeExcludeExtensionsSettings(const TIncludeExcludeExtensionsSettings* source,
                                          TIncludeExcludeExtensionsSettings* dest);

class TExtensionFilter {
 public:
  // Turning one rule on turns the other off.
  void SetIncludeEnabled(int32_t value);
  void SetExcludeEnabled(int32_t value);
  void AddIncludeItem(const std::string& extension);
  void AddExcludeItem(const std::string& extension);
  void ClearIncludeItems();
  void ClearExcludeItems();

  // The include rule accepts only a listed extension (an empty list accepts
  // nothing); the exclude rule rejects a listed one; with neither on every
  // name passes. The extension is the name's part from its last dot on;
  // letters A to Z compare without case.
  bool Accepts(std::string_view fileName);

 private:
  std::mutex lock_;
  std::vector<std::string> IncludeList;
  int32_t IncludeEnabled = 0;
  std::vector<std::string> ExcludeList;
  int32_t ExcludeEnabled = 0;
};
