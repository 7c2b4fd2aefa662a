#include "tools/vxplaycheck/PlayCheckOptions.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>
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

// How long ago this process started, from the kernel's record of its start
// (clock ticks since boot, field 22 of /proc/self/stat); zero when that
// cannot be read.
std::chrono::nanoseconds ProcessAge() {
  std::ifstream file("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The program name in field 2 may hold spaces and parentheses: the fields
  // after it start past its last ')'.
  const size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  int number = 2;
  while (number < 22 && fields >> field) ++number;
  int64_t startTicks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), startTicks);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (number != 22 || error != std::errc{} || startTicks < 0 || ticksPerSecond <= 0 ||
      clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
    return {};
  }
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const nanoseconds sinceBoot = seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
  const nanoseconds startedAfterBoot =
      seconds(startTicks / ticksPerSecond) + nanoseconds(startTicks % ticksPerSecond * 1'000'000'000 / ticksPerSecond);
  return std::max(sinceBoot - startedAfterBoot, nanoseconds::zero());
}

}  // namespace

std::chrono::steady_clock::time_point PlayCheckDeadline(const TPlayCheckOptions& options) {
  return std::chrono::steady_clock::now() - ProcessAge() + options.timeout;
}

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
