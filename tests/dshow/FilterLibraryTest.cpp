// A filter built as its own library: it registers itself, the graph layer
// creates it by class ID through COM, and the library may unload once no
// filter of it lives.

#include "platform/dshow/FilterLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "DShowTestSupport.h"
#include "PrivateClassStore.h"
#include "TestFilterLibrary.h"
#include "platform/Registry.h"

namespace {

// Every key and value of the store, in a fixed order.
std::vector<std::string> StoreContents() {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(TRegistryStore::DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open the store";
    return rows;
  }
  const char* query =
      "SELECT 'key', path, '', '' FROM keys UNION ALL SELECT key, name, type, quote(data) FROM vals ORDER BY 1, 2";
  sqlite3_exec(
      db, query,
      [](void* out, int columns, char** values, char**) {
        std::string row;
        for (int i = 0; i < columns; ++i) row += std::string(values[i] ? values[i] : "NULL") + "|";
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  return rows;
}

class FilterLibrary : public PrivateClassStore {
 protected:
  void SetUp() override {
    PrivateClassStore::SetUp();
    library_ = dlopen(VX_TEST_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (library_) dlclose(library_);
    PrivateClassStore::TearDown();
  }

  template <class F>
  F* Export(const char* name) {
    return reinterpret_cast<F*>(dlsym(library_, name));
  }
  HRESULT Register() { return Export<HRESULT()>("DllRegisterServer")(); }
  HRESULT Unregister() { return Export<HRESULT()>("DllUnregisterServer")(); }
  HRESULT CanUnloadNow() { return Export<HRESULT()>("DllCanUnloadNow")(); }

  static std::string ClassKey() { return "Software\\Classes\\CLSID\\" + GuidToString(CLSID_TestPassThroughFilter); }

  void* library_ = nullptr;
};

TEST_F(FilterLibrary, RegistrationWritesTheClassWithItsAbsolutePathAndTheFilterData) {
  ASSERT_EQ(Register(), S_OK);
  TRegistryStore& store = TRegistryStore::CurrentUser();
  std::string text;
  ASSERT_EQ(store.ReadString(ClassKey(), "", text), TRegistryRead::Ok);
  EXPECT_EQ(text, "Test Pass-Through Filter");
  ASSERT_EQ(vxcom::ReadClassServer(CLSID_TestPassThroughFilter, "InprocServer32", text), S_OK);
  EXPECT_EQ(text, VX_TEST_FILTER_LIBRARY);
  ASSERT_EQ(store.ReadString(ClassKey() + "\\InprocServer32", "ThreadingModel", text), TRegistryRead::Ok);
  EXPECT_EQ(text, "Both");

  const std::optional<FilterEntry> entry = FindFilterEntry(CLSID_TestPassThroughFilter);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "Test Pass-Through Filter");
  EXPECT_EQ(entry->merit, MERIT_UNLIKELY);
  EXPECT_EQ(entry->inputTypes, std::vector<GUID>{MEDIATYPE_Video}) << "the output pin's types are not input types";
}

// Intelligent connection reads the registered filter data: the filter is a
// candidate with its merit while registered, and none after.
TEST_F(FilterLibrary, ARegisteredFilterIsACandidateOfIntelligentConnection) {
  const auto candidate = [] {
    const std::vector<FilterEntry> candidates = FiltersByMerit();
    const auto found = std::ranges::find_if(
        candidates, [](const FilterEntry& entry) { return entry.classId == CLSID_TestPassThroughFilter; });
    return found == candidates.end() ? std::optional<FilterEntry>() : *found;
  };
  EXPECT_FALSE(candidate());
  ASSERT_EQ(Register(), S_OK);
  const std::optional<FilterEntry> entry = candidate();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->merit, MERIT_UNLIKELY);
  EXPECT_EQ(entry->inputTypes, std::vector<GUID>{MEDIATYPE_Video});
  ASSERT_EQ(Unregister(), S_OK);
  EXPECT_FALSE(candidate());
}

TEST_F(FilterLibrary, UnregistrationLeavesTheStoreAsItWas) {
  // A store that already holds other classes and filters, as any does.
  TRegistryStore& store = TRegistryStore::CurrentUser();
  ASSERT_TRUE(store.WriteString("Software\\Classes\\CLSID\\{00000000-0000-0000-0000-000000000001}", "", "Other"));
  ASSERT_TRUE(store.WriteString(vxdshow::FilterDataKey(CLSID_Dump), "FriendlyName", "Dump"));
  const std::vector<std::string> before = StoreContents();
  ASSERT_EQ(Register(), S_OK);
  ASSERT_NE(StoreContents(), before);
  ASSERT_EQ(Unregister(), S_OK);
  EXPECT_EQ(StoreContents(), before);
  EXPECT_FALSE(FindFilterEntry(CLSID_TestPassThroughFilter));
}

TEST_F(FilterLibrary, RegistrationRefusesARelativeLibraryPath) {
  const CFactoryTemplate templates[] = {{kTestPassThroughName, &CLSID_TestPassThroughFilter,
                                         [](IUnknown*, HRESULT*) -> IBaseFilter* { return nullptr; }, nullptr,
                                         nullptr}};
  for (const char* path : {"", "filter.so", "./filter.so"}) {
    EXPECT_EQ(vxdshow::FilterLibraryRegister(templates, 1, path, true), E_FAIL) << path;
  }
  std::string server;
  EXPECT_EQ(vxcom::ReadClassServer(CLSID_TestPassThroughFilter, "InprocServer32", server), REGDB_E_CLASSNOTREG);
}

TEST_F(FilterLibrary, AFilterCreatedByClassIdPlaysInAGraphAndKeepsItsLibraryLoaded) {
  ComPtr<IBaseFilter> unregistered;
  EXPECT_EQ(CreateFilter(CLSID_TestPassThroughFilter, unregistered.ReleaseAndGetAddressOf()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(Register(), S_OK);

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(DShowCreateInstance(CLSID_TestPassThroughFilter, IBaseFilter::kIID,
                                reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(ClassOf(filter.Get()), CLSID_TestPassThroughFilter);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  {
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> decoder = DecodedVideo(graph.Get());
    ASSERT_EQ(graph->AddFilter(filter.Get(), L"Pass-through"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(First(decoder.Get(), PINDIR_OUTPUT).Get(), First(filter.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    ComPtr<IBaseFilter> renderer = AddFilter(graph.Get(), CLSID_VideoRenderer);
    ASSERT_EQ(graph->Connect(First(filter.Get(), PINDIR_OUTPUT).Get(), First(renderer.Get(), PINDIR_INPUT).Get()),
              S_OK);
    PlayToTheEnd(graph.Get());
  }
  EXPECT_EQ(CanUnloadNow(), S_FALSE) << "the filter still lives";
  filter = nullptr;
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(FilterLibrary, ClassFactoryServesOnlyItsOwnClassAndCountsServerLocks) {
  auto* getClassObject = Export<HRESULT(REFCLSID, REFIID, void**)>("DllGetClassObject");
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(CLSID_Dump, IClassFactory::kIID, reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(getClassObject(CLSID_TestPassThroughFilter, IClassFactory::kIID,
                           reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK) << "a class factory alone does not keep the library";
  ASSERT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_OK);

  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(factory.Get(), IBaseFilter::kIID, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::kIID, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CanUnloadNow(), S_OK) << "a refused interface leaves no object behind";
}

}  // namespace
