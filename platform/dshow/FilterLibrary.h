#pragma once
// A filter library: a shared library that serves the filters of its factory
// template table (TransformFilter.h) to COM. Its four exports:
// DllGetClassObject (a class factory over the table), DllCanUnloadNow (S_OK
// once no filter object and no server lock of the library is left),
// DllRegisterServer and DllUnregisterServer (the class key with the filter's
// name and InprocServer32 = the library's absolute path with its threading
// model, and the filter data intelligent connection needs: name, merit and
// the pins' media types).
//
// Each library counts its own objects: the count lives in the library that
// compiles this header (hidden visibility), and a filter class of the library
// holds a CFilterLibraryLock for as long as it lives.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Atl.h"
#include "platform/com/ComApi.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/dshow/TransformFilter.h"

// Filter objects and server locks of the library this header is compiled into.
inline std::atomic<int32_t> gFilterLibraryLocks __attribute__((visibility("hidden"))){0};

// Keeps the library loaded while its holder lives.
class CFilterLibraryLock {
 public:
  CFilterLibraryLock() { gFilterLibraryLocks.fetch_add(1); }
  CFilterLibraryLock(const CFilterLibraryLock&) : CFilterLibraryLock() {}
  CFilterLibraryLock& operator=(const CFilterLibraryLock&) = default;
  ~CFilterLibraryLock() { gFilterLibraryLocks.fetch_sub(1); }
};

namespace vxdshow {

// The category key the filter data of every registered filter lives under,
// below the classes root: "CLSID\{083863F1-...}\Instance\{class ID}".
inline constexpr CLSID CLSID_LegacyAmFilterCategory{
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
std::string FilterDataKey(const CLSID& classId);

// The class factory of the template serving `classId`; CLASS_E_CLASSNOTAVAILABLE
// for a class the table does not hold.
HRESULT FilterLibraryGetClassObject(const CFactoryTemplate* templates, int count, std::atomic<int32_t>& locks,
                                    REFCLSID classId, REFIID iid, void** object);
// Registers (or removes) every template's class and filter data; `modulePath`
// must be absolute.
HRESULT FilterLibraryRegister(const CFactoryTemplate* templates, int count, const std::string& modulePath,
                              bool registering);

// A filter of a class the in-memory table does not hold, from the in-process
// server registered for it; CLASS_E_CLASSNOTAVAILABLE when none is.
HRESULT CreateRegisteredFilter(const CLSID& classId, IBaseFilter** filter);

// The filter table entry of a filter registered by a library: name, merit
// and input types from its filter data; created through COM in process.
// Empty when the class has no in-process server or no filter data.
std::optional<FilterEntry> RegisteredFilterEntry(const CLSID& classId);

// The entries of every filter the libraries registered, in the order of
// their class IDs.
std::vector<FilterEntry> RegisteredFilterEntries();

}  // namespace vxdshow

// The four exports of a filter library over `templates` (an array).
#define VX_DSHOW_FILTER_LIBRARY_EXPORTS(templates)                                                              \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,        \
                                                                              void** object) {                   \
    return ::vxdshow::FilterLibraryGetClassObject(templates, static_cast<int>(std::size(templates)),            \
                                                  gFilterLibraryLocks, clsid, iid, object);                     \
  }                                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                                 \
    return gFilterLibraryLocks.load() == 0 ? S_OK : S_FALSE;                                                    \
  }                                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                               \
    return ::vxdshow::FilterLibraryRegister(templates, static_cast<int>(std::size(templates)),                  \
                                            ::vxcom::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)), \
                                            true);                                                              \
  }                                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                             \
    return ::vxdshow::FilterLibraryRegister(templates, static_cast<int>(std::size(templates)),                  \
                                            ::vxcom::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)), \
                                            false);                                                             \
  }
