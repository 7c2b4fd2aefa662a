#include <fstream>
#include <stdexcept>

#include "FuzzInput.h"
#include "ScratchFolder.h"

std::string WriteFuzzInputFile(const std::string& name, const uint8_t* data, size_t size) {
  static const TScratchFolder folder("vantorix-fuzz");
  const std::string path = folder.Path() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}
