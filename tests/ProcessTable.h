#pragma once
// The processes of the machine as /proc shows them, for tests whose programs
// start programs of their own.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct TProcessEntry {
  pid_t parent = 0;
  char state = 0;    // 'Z' for ended and not yet reaped
  std::string name;  // as the kernel keeps it: the program's first 15 characters
};

// Process `pid` from /proc/<pid>/stat; nothing when it is gone.
inline std::optional<TProcessEntry> ReadProcess(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold blanks, the last ')' ends it.
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  TProcessEntry entry;
  entry.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  rest >> entry.state >> entry.parent;
  return entry;
}

// Gone, or ended and not reaped yet.
inline bool Ended(pid_t pid) {
  const std::optional<TProcessEntry> entry = ReadProcess(pid);
  return !entry || entry->state == 'Z';
}

// The children of `parent` that run the program `program` (a path or a name) and have not ended.
inline std::vector<pid_t> LiveChildrenRunning(pid_t parent, const std::string& program) {
  const std::string name = std::filesystem::path(program).filename().string().substr(0, 15);
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string file = entry.path().filename().string();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(file);
    const std::optional<TProcessEntry> process = ReadProcess(pid);
    if (process && process->parent == parent && process->state != 'Z' && process->name == name) children.push_back(pid);
  }
  return children;
}
