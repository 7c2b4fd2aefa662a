#include "tools/vxplaycheck/PlayCheckOptions.h"

#include <charconv>
#include <string_view>

namespace {

struct Switch {
  std::string_view name;
  bool TPlayCheckOptions::*flag;
};
constexpr Switch kSwitches[] = {
    {"--in-process", &TPlayCheckOptions::inProcess},
    {"--no-clock", &TPlayCheckOptions::noClock},
    {"--black", &TPlayCheckOptions::black},
    {"--freeze", &TPlayCheckOptions::freeze},
};

// Whole seconds, 1 to one day.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text) {
  int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc{} || end != text.data() + text.size() || seconds < 1 || seconds > 86'400) return std::nullopt;
  return std::chrono::seconds(seconds);
}

}  // namespace

std::optional<TPlayCheckOptions> ParsePlayCheckArguments(std::span<const char* const> arguments, std::string& error) {
  TPlayCheckOptions options;
  bool haveFile = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i] ? arguments[i] : "";
    bool matched = false;
    for (const Switch& option : kSwitches) {
      if (argument != option.name) continue;
      options.*option.flag = true;
      matched = true;
    }
    if (matched) continue;
    if (argument == "--timeout") {
      const std::optional<std::chrono::milliseconds> timeout =
          i + 1 < arguments.size() && arguments[i + 1] ? ParseTimeout(arguments[i + 1]) : std::nullopt;
      if (!timeout) {
        error = "--timeout needs a number of seconds from 1 to 86400";
        return std::nullopt;
      }
      options.timeout = *timeout;
      ++i;
      continue;
    }
    if (argument.starts_with("--") || argument.empty() || haveFile) {
      error = argument.starts_with("--") ? "unknown option " + std::string(argument) : "exactly one FILE is needed";
      return std::nullopt;
    }
    options.file = argument;
    haveFile = true;
  }
  if (!haveFile) {
    error = "exactly one FILE is needed";
    return std::nullopt;
  }
  return options;
}
