#pragma once
// A shared library loaded at run time (dlopen with RTLD_NOW | RTLD_LOCAL).

#include <string>

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary() { Unload(); }
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library at `path`, unloading the one held before. False when
  // it does not load; LastError() then tells why.
  bool Load(const std::string& path);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }

  // The address of an exported symbol, or nullptr.
  void* Symbol(const char* name) const;

  // An exported function, typed; nullptr when it is missing.
  template <class Function>
  Function* Bind(const char* name) const {
    return reinterpret_cast<Function*>(Symbol(name));
  }

  const std::string& LastError() const { return lastError_; }

 private:
  void* handle_ = nullptr;
  std::string lastError_;
};
