/*
 * Decides by extension whether a file name may enter the batch. Accepts cuts the extension out of
 * the name, then lets whichever rule is on look it up in its list. The setters keep the two flags
 * from being on together, and the lock covers flags and lists alike. The settings copy works on
 * plain structs and takes no lock, so its callers must keep other threads off both.
 */
#include "engine/ExtensionFilter.h"

#include <algorithm>
#include <cctype>

#include "platform/DebugOutput.h"
#include "platform/GuardedCall.h"

namespace {

// Letters A to Z compared without case, nothing else folded.
bool SameExtension(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127.
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

// The part of the file's name from its last dot on; empty without a dot.
std::string_view ExtensionOf(std::string_view fileName) {
  const size_t nameStart = fileName.find_last_of('/');
  // The folder part goes first, so that "/a.b/clip" has no extension rather than ".b/clip".
  const std::string_view name = nameStart == std::string_view::npos ? fileName : fileName.substr(nameStart + 1);
  const size_t dot = name.find_last_of('.');
  // "clip.tar.gz" gives ".gz" and ".ts" gives the whole name. The result is a view into the
  // caller's text.
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool ListHolds(const std::vector<std::string>& list, std::string_view extension) {
  return std::ranges::any_of(list, [&](const std::string& item) { return SameExtension(item, extension); });
}

}  // namespace

bool CopyIncludeExcludeExtensionsSettings(const TIncludeExcludeExtensionsSettings* source,
                                          TIncludeExcludeExtensionsSettings* dest) {
  return GuardedCall("", "CopyIncludeExcludeExtensionsSettings", false, [&] {
    if (!source || !dest) {
      OutputDebugLine("rqx: Error in CopyIncludeExcludeExtensionsSettings - invalid parameters.");
      return false;
    }
    *dest = *source;
    return true;
  });
}

void TExtensionFilter::SetIncludeEnabled(int32_t value) {
  std::lock_guard guard(lock_);
  IncludeEnabled = value;
  if (value) ExcludeEnabled = 0;
}

void TExtensionFilter::SetExcludeEnabled(int32_t value) {
  std::lock_guard guard(lock_);
  ExcludeEnabled = value;
  if (value) IncludeEnabled = 0;
}

void TExtensionFilter::AddIncludeItem(const std::string& extension) {
  std::lock_guard guard(lock_);
  // Stored as given: an item "ts" without its dot would match no file, because ExtensionOf keeps
  // the dot.
  IncludeList.push_back(extension);
}

void TExtensionFilter::AddExcludeItem(const std::string& extension) {
  std::lock_guard guard(lock_);
  ExcludeList.push_back(extension);
}

void TExtensionFilter::ClearIncludeItems() {
  std::lock_guard guard(lock_);
  IncludeList.clear();
}

void TExtensionFilter::ClearExcludeItems() {
  std::lock_guard guard(lock_);
  ExcludeList.clear();
}

bool TExtensionFilter::Accepts(std::string_view fileName) {
  const std::string_view extension = ExtensionOf(fileName);
  std::lock_guard guard(lock_);
  // A name without a dot has an empty extension: the include rule turns it away and the exclude
  // rule lets it pass, unless the list holds an empty item.
  if (IncludeEnabled) return ListHolds(IncludeList, extension);
  if (ExcludeEnabled) return !ListHolds(ExcludeList, extension);
  return true;
}
