#pragma once
// The read system calls this process has made so far, as the kernel counts
// them in /proc/self/io: how a test or benchmark sees how often a file was
// read, whatever layer made the calls.

#include <cstdint>
#include <fstream>
#include <string>

// -1 when the kernel keeps no such count.
inline int64_t ReadCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value) {
    if (name == "syscr:") return value;
  }
  return -1;
}
