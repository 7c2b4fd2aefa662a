#pragma once
// A folder of this process's own in the system's temporary folder ($TMPDIR,
// else /tmp), removed with everything in it when the object goes. The name
// holds the process ID and a random part, so that test runs side by side
// (parallel ctest, the sanitizer builds, the fuzz targets) never share one.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

class TScratchFolder {
 public:
  explicit TScratchFolder(std::string_view prefix) : owner_(getpid()) {
    std::string name = (std::filesystem::temp_directory_path() / prefix).string();
    name += "-" + std::to_string(owner_) + "-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + name);
    path_ = name + "/";
  }
  // A child process that ends through exit() leaves the folder to its parent.
  ~TScratchFolder() {
    if (getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // Ends in "/".
  const std::string& Path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};
