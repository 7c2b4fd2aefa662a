/*
 * Serves filters to COM from a table of factory templates, and keeps a registry record of each so
 * that they can be found again. Registration writes a class script through vxcom plus filter data
 * (name, merit, pins, media types) under one category key; the reading half turns that data back
 * into FilterEntry values. An entry's create function goes through CoCreateInstance, which leads
 * back to the class factory made here from the same table. Writer and readers share only the value
 * names and the numbered key layout, so a change to either must be made on both sides.
 */
#include "platform/dshow/FilterLibrary.h"

#include "platform/Registry.h"
#include "platform/com/ClassRegistration.h"
#include "platform/dshow/GstFilter.h"

namespace vxdshow {

namespace {

// Makes the filters of one template; each object and each server lock keeps
// the library that owns `locks` loaded.
class CFilterClassFactory final : public TComObject<IClassFactory> {
 public:
  CFilterClassFactory(const CFactoryTemplate& factoryTemplate, std::atomic<int32_t>& locks)
      : template_(factoryTemplate), locks_(locks) {}

  // The output is cleared before the first failure that can follow, so a refused aggregation or a
  // failed creation leaves null behind. A null result from the creation function reports its own
  // failure code if it set one, otherwise E_OUTOFMEMORY.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT result = S_OK;
    IBaseFilter* made = template_.m_lpfnNew(nullptr, &result);
    if (!made) return FAILED(result) ? result : E_OUTOFMEMORY;
    // The creation function hands out an object without a reference.
    const ComPtr<IBaseFilter> filter(made);
    // The caller's reference comes from QueryInterface; the local one is dropped on return, which
    // destroys the filter if it lacks the requested interface.
    return filter->QueryInterface(iid, object);
  }

  HRESULT LockServer(int32_t lock) override {
    lock ? locks_.fetch_add(1) : locks_.fetch_sub(1);
    return S_OK;
  }

 private:
  // Held by reference, as is the lock count, so the template table must outlive the factory.
  const CFactoryTemplate& template_;
  std::atomic<int32_t>& locks_;
};

constexpr const char* kFriendlyName = "FriendlyName";
constexpr const char* kClassIdValue = "CLSID";
constexpr const char* kMerit = "Merit";
constexpr const char* kOutput = "Output";
constexpr const char* kName = "Name";
constexpr const char* kMajorType = "MajorType";
constexpr const char* kSubType = "SubType";

// Calls nest: "Pins" with 1 gives key\Pins\1, and "Types" with 0 on that gives key\Pins\1\Types\0.
std::string Numbered(const std::string& key, const char* list, uint32_t index) {
  return key + "\\" + list + "\\" + std::to_string(index);
}

// Name, class ID and merit, then per pin ("Pins\<n>") its name, direction
// and media types ("Types\<n>"): numbered keys, read back in order.
bool WriteFilterData(TRegistryStore& store, const std::string& key, const CFactoryTemplate& factory) {
  const AMOVIESETUP_FILTER* setup = factory.m_pAMovieSetup_Filter;
  // The old key goes first, so that pins or types of an earlier registration cannot linger behind
  // a shorter new list. A template without setup data gets MERIT_DO_NOT_USE and no pins.
  bool written = store.DeleteKey(key) && store.WriteString(key, kFriendlyName, Utf8FromWide(factory.m_Name)) &&
                 store.WriteString(key, kClassIdValue, GuidToString(*factory.m_ClsID)) &&
                 store.WriteInteger(key, kMerit, static_cast<int32_t>(setup ? setup->dwMerit : MERIT_DO_NOT_USE));
  for (uint32_t pin = 0; setup && setup->lpPin && pin < setup->nPins; ++pin) {
    const AMOVIESETUP_PIN& info = setup->lpPin[pin];
    const std::string pinKey = Numbered(key, "Pins", pin);
    // Once a write has failed, the && skips the remaining ones while the loops run out.
    written = written && store.WriteString(pinKey, kName, Utf8FromWide(info.strName ? info.strName : L"")) &&
              store.WriteInteger(pinKey, kOutput, info.bOutput ? 1 : 0);
    for (uint32_t type = 0; info.lpMediaType && type < info.nMediaTypes; ++type) {
      const AMOVIESETUP_MEDIATYPE& media = info.lpMediaType[type];
      const std::string typeKey = Numbered(pinKey, "Types", type);
      written = written &&
                store.WriteString(typeKey, kMajorType, GuidToString(media.clsMajorType ? *media.clsMajorType : GUID{})) &&
                store.WriteString(typeKey, kSubType, GuidToString(media.clsMinorType ? *media.clsMinorType : GUID{}));
    }
  }
  return written;
}

std::optional<GUID> ReadGuid(TRegistryStore& store, const std::string& key, const char* name) {
  std::string text;
  if (store.ReadString(key, name, text) != TRegistryRead::Ok) return std::nullopt;
  return GuidFromString(text);
}

// The major types of the registered input pins.
std::vector<GUID> ReadInputTypes(TRegistryStore& store, const std::string& key) {
  std::vector<GUID> types;
  int32_t output = 0;
  // The Output value doubles as the end marker, which is why it is written for output pins and
  // input pins alike. With pin 0 an input of two types and pin 1 an output, the result holds two
  // GUIDs and the loop ends at pin 2. Types shared by several pins appear repeatedly.
  for (uint32_t pin = 0; store.ReadInteger(Numbered(key, "Pins", pin), kOutput, output) == TRegistryRead::Ok; ++pin) {
    if (output) continue;
    const std::string pinKey = Numbered(key, "Pins", pin);
    for (uint32_t type = 0;; ++type) {
      const std::optional<GUID> major = ReadGuid(store, Numbered(pinKey, "Types", type), kMajorType);
      if (!major) break;
      types.push_back(*major);
    }
  }
  return types;
}

HRESULT RegisterTemplate(const CFactoryTemplate& factory, const vxcom::TRegistryScript& script,
                         const vxcom::TReplacements& replacements) {
  // The class script comes first, so its failure returns before any filter data is touched.
  HRESULT result = vxcom::RegisterScript(script, replacements);
  if (FAILED(result)) return result;
  TRegistryStore& store = TRegistryStore::CurrentUser();
  TRegistryTransaction transaction(store);
  const bool written = WriteFilterData(store, FilterDataKey(*factory.m_ClsID), factory);
  if (written && transaction.Commit()) return S_OK;
  vxcom::UnregisterScript(script, replacements);  // all or nothing
  return E_FAIL;
}

HRESULT UnregisterTemplate(const CFactoryTemplate& factory, const vxcom::TRegistryScript& script,
                           const vxcom::TReplacements& replacements) {
  // Both removals are attempted even if the first fails; a failure to delete the filter data then
  // outweighs the script's result.
  const bool removed = TRegistryStore::CurrentUser().DeleteKey(FilterDataKey(*factory.m_ClsID));
  const HRESULT result = vxcom::UnregisterScript(script, replacements);
  return removed ? result : E_FAIL;
}

}  // namespace

HRESULT CreateRegisteredFilter(const CLSID& classId, IBaseFilter** filter) {
  const HRESULT result =
      CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::kIID, reinterpret_cast<void**>(filter));
  // Only the "not registered" code is translated, to match what the class factory lookup returns;
  // other failures pass through unchanged.
  return result == REGDB_E_CLASSNOTREG ? CLASS_E_CLASSNOTAVAILABLE : result;
}

namespace {

std::string FilterCategoryKey() {
  return std::string(vxcom::kClassesRoot) + "\\CLSID\\" + GuidToString(CLSID_LegacyAmFilterCategory) + "\\Instance";
}

}  // namespace

std::string FilterDataKey(const CLSID& classId) { return FilterCategoryKey() + "\\" + GuidToString(classId); }

std::vector<FilterEntry> RegisteredFilterEntries() {
  std::vector<FilterEntry> entries;
  for (const std::string& name : TRegistryStore::CurrentUser().SubKeys(FilterCategoryKey())) {
    const std::optional<GUID> classId = GuidFromString(name);
    // Subkeys that are not class IDs are passed over, as are filters whose server or filter data
    // is missing, so one broken registration does not hide the rest.
    if (!classId) continue;
    if (std::optional<FilterEntry> entry = RegisteredFilterEntry(*classId)) entries.push_back(std::move(*entry));
  }
  return entries;
}

HRESULT FilterLibraryGetClassObject(const CFactoryTemplate* templates, int count, std::atomic<int32_t>& locks,
                                    REFCLSID classId, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (int i = 0; i < count; ++i) {
    // The first match wins; a template without a creation function is treated as absent.
    if (templates[i].m_ClsID && *templates[i].m_ClsID == classId && templates[i].m_lpfnNew) {
      return MakeComObject<CFilterClassFactory>(templates[i], locks)->QueryInterface(iid, object);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT FilterLibraryRegister(const CFactoryTemplate* templates, int count, const std::string& modulePath,
                              bool registering) {
  // A relative path would make COM load whatever library the client's current folder offers.
  if (modulePath.empty() || modulePath.front() != '/') return E_FAIL;
  const vxcom::TReplacements replacements{{"MODULE", modulePath}};
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& factory = templates[i];
    if (!factory.m_ClsID || !factory.m_Name) return E_INVALIDARG;
    const vxcom::TRegistryScript script = vxcom::ClassScript(
        {GuidToString(*factory.m_ClsID), Utf8FromWide(factory.m_Name), "", "", "", "", vxcom::TServerKind::InProcess});
    const HRESULT result = registering ? RegisterTemplate(factory, script, replacements)
                                       : UnregisterTemplate(factory, script, replacements);
    // The first failure ends the run, and templates already handled keep their new state.
    if (FAILED(result)) return result;
  }
  return S_OK;
}

std::optional<FilterEntry> RegisteredFilterEntry(const CLSID& classId) {
  std::string server;
  // The server path is read only to prove that the class has an in-process server; creation looks
  // it up again through COM.
  if (FAILED(vxcom::ReadClassServer(classId, "InprocServer32", server))) return std::nullopt;
  TRegistryStore& store = TRegistryStore::CurrentUser();
  const std::string key = FilterDataKey(classId);
  FilterEntry entry;
  int32_t merit = 0;
  // Name and merit are required, whereas missing pin data just leaves the input types empty.
  if (store.ReadString(key, kFriendlyName, entry.name) != TRegistryRead::Ok ||
      store.ReadInteger(key, kMerit, merit) != TRegistryRead::Ok) {
    return std::nullopt;
  }
  entry.classId = classId;
  // Undoes the signed cast made when writing: a merit of 0x80000000 is stored as -2147483648 and
  // comes back unchanged.
  entry.merit = static_cast<uint32_t>(merit);
  entry.kind = FilterKind::Transform;
  entry.inputTypes = ReadInputTypes(store, key);
  // The class ID is captured by value because the entry outlives the caller's reference.
  entry.create = [classId](IBaseFilter** filter) { return CreateRegisteredFilter(classId, filter); };
  return entry;
}

}  // namespace vxdshow
