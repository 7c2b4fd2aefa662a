// One fuzz input through the Movrex parser and validator as a whole file,
// with the invariants that must hold for any input. Shared by the libFuzzer
// target and the test that replays the saved corpus.

#include "FuzzInput.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "modules/movrex/MovrexClass.h"
#include "modules/movrex/MovrexModule.h"
#include "modules/movrex/QuickTimeParser.h"

namespace {

struct TLineCheck {
  bool Held = true;
};

bool IsKnownRule(int32_t ruleID) {
  if (ruleID == 0 || ruleID == 724) return true;
  for (const TValidationSetting& rule : kMovrexRules) {
    if (rule.ID == ruleID) return true;
  }
  return false;
}

// Every line is a non-empty text of a known rule, a known type and this
// module.
HRESULT CheckLine(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
  auto& check = *static_cast<TLineCheck*>(context);
  if (moduleID != kMovrexModuleID || reportType < rtInfo || reportType > rtError || msg == nullptr ||
      *msg == '\0' || !IsKnownRule(ruleID)) {
    check.Held = false;
  }
  return S_OK;
}

// The top-level atoms lie one after the other from 0.
bool TopLevelOffsetsFollowOneAnother(const TQTBaseAtom& root) {
  int64_t expected = 0;
  for (const TQTChildAtom& child : root.Children) {
    if (child.Atom->Offset != expected) return false;
    if (__builtin_add_overflow(expected, child.Atom->AtomSize(), &expected)) return true;
  }
  return true;
}

// One in-memory file for the whole run, rewritten for each input.
const std::string& FuzzFile() {
  static const std::string path = [] {
    const int fd = memfd_create("movrex-fuzz", 0);
    return fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  const std::string& path = FuzzFile();
  if (path.empty()) return false;
  const int fd = std::stoi(path.substr(path.rfind('/') + 1));
  if (ftruncate(fd, 0) != 0) return false;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool CheckFuzzInput(const uint8_t* data, size_t size) {
  const TQuietDebugOutput quiet;
  if (!WriteInput(data, size)) return false;
  TLineCheck check;
  TQuickTimeParser parser;
  parser.SetReportFunction(CheckLine, &check);
  if (parser.LoadFile(FuzzFile()) != S_OK) return false;
  const long double duration = parser.GetDuration();
  if (!(duration >= 0) || !std::isfinite(duration)) return false;
  if (!TopLevelOffsetsFollowOneAnother(*parser.GetRootAtom())) return false;
  TQuickTimeFileValidator validator;
  validator.SetReportFunction(CheckLine, &check);
  validator.ValidateMainQTAtom(parser.GetRootAtom());
  return check.Held;
}
