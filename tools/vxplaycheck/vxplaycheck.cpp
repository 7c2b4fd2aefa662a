// vxplaycheck: checks one media file by playing it in the playback validator
// and prints what it found, one fact a line (PlayCheckClient.h).

#include <cstdio>
#include <span>

#include "tools/vxplaycheck/PlayCheck.h"

int main(int argc, char** argv) {
  std::string error;
  const std::optional<TPlayCheckOptions> options =
      ParsePlayCheckArguments(std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)), error);
  if (!options) {
    std::fprintf(stderr, "vxplaycheck: %s\n%s\n", error.c_str(), kPlayCheckUsage);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string output;
  std::string failure;
  const int status = RunPlayCheck(*options, output, failure);
  std::fputs(output.c_str(), stdout);
  if (!failure.empty()) std::fprintf(stderr, "vxplaycheck: %s\n", failure.c_str());
  CoUninitialize();
  return status;
}
