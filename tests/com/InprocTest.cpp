/*
 * Tests classes served by a shared library loaded into the test process itself. The fixture lets
 * the library write its own registration into the private settings store; the tests then create
 * objects through COM or call the library's exported functions directly. Loading is counted for
 * the whole process, so each handle a test opens must be closed again, and pointers into the
 * library must be released before it can be unloaded.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ComTestSupport.h"

namespace {

class InprocTest : public TComEnvironment {
 protected:
  // The base class goes first: it sets up the store that the library is about to write to.
  void SetUp() override {
    TComEnvironment::SetUp();
    // The library registers itself, as a setup program would call it.
    void* library = dlopen(VX_COM_TEST_INPROC, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    // Registration needs the library only briefly. A handle left open here would keep it loaded,
    // and the unloading test could never see it go.
    dlclose(library);
  }

  static bool LibraryLoaded() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so asking does not load
    // it. A handle obtained this way still counts as a reference and has to be closed.
    void* library = dlopen(VX_COM_TEST_INPROC, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) dlclose(library);
    return library != nullptr;
  }
};

TEST_F(InprocTest, RegistrationWritesTheUnquotedLibraryPath) {
  std::string path;
  ASSERT_EQ(vxcom::ReadClassServer(CLSID_InprocTestObject, "InprocServer32", path), S_OK);
  EXPECT_EQ(path, VX_COM_TEST_INPROC);
  std::string model;
  EXPECT_EQ(TRegistryStore::CurrentUser().ReadString(
                "Software\\Classes\\CLSID\\{5C0F1E21-3A57-4B0E-9D11-2E6A10774303}\\InprocServer32", "ThreadingModel",
                model),
            TRegistryRead::Ok);
  EXPECT_EQ(model, "Both");
}

TEST_F(InprocTest, ObjectsAreCreatedInThisProcessAndTheLibraryUnloadsWhenUnused) {
  ComPtr<ITestObject> first;
  ComPtr<ITestObject> second;
  ASSERT_EQ(Create(CLSID_InprocTestObject, CLSCTX_INPROC_SERVER, first), S_OK);
  ASSERT_EQ(Create(CLSID_InprocTestObject, CLSCTX_SERVER, second), S_OK);
  uint32_t pid = 0;
  ASSERT_EQ(first->GetProcessID(&pid), S_OK);
  EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
  // Two creations give two independent objects.
  ASSERT_EQ(first->SetValue(5), S_OK);
  // Starts at -1 so that the 0 expected below must have been written by the second object,
  // untouched by the 5 set on the first.
  int32_t value = -1;
  ASSERT_EQ(second->GetValue(&value), S_OK);
  EXPECT_EQ(value, 0);

  // The factory is made once and kept by the library.
  ComPtr<IClassFactory> factory1;
  ComPtr<IClassFactory> factory2;
  ASSERT_EQ(CoGetClassObject(CLSID_InprocTestObject, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIID,
                             reinterpret_cast<void**>(factory1.ReleaseAndGetAddressOf())),
            S_OK);
  ASSERT_EQ(CoGetClassObject(CLSID_InprocTestObject, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIID,
                             reinterpret_cast<void**>(factory2.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(factory1.Get(), factory2.Get());
  // A factory alone does not keep the library loaded, so both pointers must go before the
  // unloading below; releasing them afterwards would run code that is no longer there.
  factory1 = nullptr;
  factory2 = nullptr;

  // While an object lives the library stays; after the last release it goes.
  first = nullptr;
  // One of the two objects is still alive, so this call must leave the library in place; only the
  // same call after the second release may unload it.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(LibraryLoaded());
  second = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_FALSE(LibraryLoaded());

  // And comes back on the next activation.
  ASSERT_EQ(Create(CLSID_InprocTestObject, CLSCTX_INPROC_SERVER, first), S_OK);
}

TEST_F(InprocTest, LibraryAnswersOnlyForItsOwnClass) {
  void* library = dlopen(VX_COM_TEST_INPROC, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  // Calling the exports directly shows the library's own answers, with no class lookup by COM in
  // between.
  auto* getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(library, "DllGetClassObject"));
  auto* canUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  void* object = nullptr;
  EXPECT_EQ(getClassObject(CLSID_TestObject, IClassFactory::kIID, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_InprocTestObject, IClassFactory::kIID,
                           reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(canUnloadNow(), S_OK);  // a class factory alone does not keep the library
  // A lock holds the library without any object, and the matching LockServer(0) lifts it again.
  EXPECT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->LockServer(0), S_OK);
  // Any non-null outer object asks for aggregation; the factory itself merely serves as one here.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory.Get()), ITestObject::kIID, &object),
            CLASS_E_NOAGGREGATION);
  // Released before the library is closed, because the factory's code lives in it.
  factory = nullptr;
  dlclose(library);
}

TEST_F(InprocTest, ServerPathsThatCannotBeUsed) {
  struct TCase {
    const char* path;  // nullptr: no InprocServer32 key
    HRESULT expected;
  };
  // Differs from the library's own class in the last byte (09, not 03), so the registration made
  // in SetUp cannot answer for it.
  const CLSID clsid{0x5C0F1E21, 0x3A57, 0x4B0E, {0x9D, 0x11, 0x2E, 0x6A, 0x10, 0x77, 0x43, 0x09}};
  const std::string key = "Software\\Classes\\CLSID\\" + GuidToString(clsid);
  // Only an absolute path gets as far as loading. A bare name, which dlopen would look up in its
  // search path, is refused just as a relative or empty path is, while an absolute path to a
  // missing file gets a different error.
  for (const TCase& c : std::vector<TCase>{{"com_test_inproc.so", E_ACCESSDENIED},
                                           {"./com_test_inproc.so", E_ACCESSDENIED},
                                           {"", E_ACCESSDENIED},
                                           {"/nonexistent/library.so", CO_E_DLLNOTFOUND},
                                           {nullptr, REGDB_E_CLASSNOTREG}}) {
    // Each case starts without the key; otherwise the last one, which writes nothing, would find
    // the path of the case before it.
    TRegistryStore::CurrentUser().DeleteKey(key);
    if (c.path != nullptr) {
      ASSERT_TRUE(TRegistryStore::CurrentUser().WriteString(key + "\\InprocServer32", "", c.path));
    }
    ComPtr<ITestObject> object;
    EXPECT_EQ(Create(clsid, CLSCTX_INPROC_SERVER, object), c.expected) << (c.path ? c.path : "(none)");
    EXPECT_FALSE(object);
  }
}

TEST_F(InprocTest, UnregistrationRemovesTheClass) {
  void* library = dlopen(VX_COM_TEST_INPROC, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto* unregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllUnregisterServer"));
  ASSERT_EQ(unregisterServer(), S_OK);
  dlclose(library);
  // Both keys must go: the class itself and the AppID entry under the library's file name.
  EXPECT_FALSE(TRegistryStore::CurrentUser().KeyExists("Software\\Classes\\CLSID\\{5C0F1E21-3A57-4B0E-9D11-2E6A10774303}"));
  EXPECT_FALSE(TRegistryStore::CurrentUser().KeyExists("Software\\Classes\\AppID\\com_test_inproc.so"));
  ComPtr<ITestObject> object;
  EXPECT_EQ(Create(CLSID_InprocTestObject, CLSCTX_INPROC_SERVER, object), REGDB_E_CLASSNOTREG);
}

}  // namespace
