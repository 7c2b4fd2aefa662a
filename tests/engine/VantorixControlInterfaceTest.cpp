/*
 * Checks the binary contract between the host and its modules: which vtable position each
 * interface method has, how the interface identifiers read as text, and which texts belong to
 * module IDs and report types. The slot tests load a real module library, get a control object
 * from its exported entry function and call it by slot number. They then ask the library, through
 * TestModuleLastCall, which method really ran, so a method moved within an interface shows up as a
 * wrong name. The remaining tests compare fixed tables and load no module.
 */
#include "engine/VantorixControlInterface.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/DynamicLibrary.h"

namespace {

// Calls vtable slot `slot` of `object` the way a caller compiled apart from
// this header would: by position, with `this` first.
template <class Result, class... Args>
Result CallSlot(void* object, int slot, Args... args) {
  using Method = Result (*)(void*, Args...);
  // The first word of the object is the address of its vtable. The cast builds the function type
  // from the deduced argument types, so callers must pass exactly what the method takes, hence
  // int32_t{0} and the cast null pointers.
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

class ContractSlotTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Load(std::string(HOST_MODULES_DIR) + "/alpha.vxl")) << module_.LastError();
    auto* entry = module_.Bind<TGetVantorixControl>(kGetVantorixControlName);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry(&control_), 0);
    ASSERT_NE(control_, nullptr);
  }
  // Runs before module_ is destroyed, so the code behind Release is still mapped. The pointer is
  // null when SetUp failed before the entry function delivered an object.
  void TearDown() override {
    if (control_) control_->Release();
  }
  std::string LastCall() const { return module_.Bind<const char*()>("TestModuleLastCall")(); }

  DynamicLibrary module_;
  IVantorixControl* control_ = nullptr;
};

TEST_F(ContractSlotTest, ControlSlotsReachTheirMethods) {
  const char* name = nullptr;
  CallSlot<HRESULT>(control_, 3, &name);
  EXPECT_EQ(LastCall(), "GetModuleName");
  EXPECT_STREQ(name, "Alpha");

  // 11, 12, 14 and 15 are results the test module makes up, so a match also shows that the return
  // value comes back through the slot.
  EXPECT_EQ(CallSlot<HRESULT>(control_, 4, "f.ts"), 11);
  EXPECT_EQ(LastCall(), "LoadFile f.ts");
  EXPECT_EQ(CallSlot<HRESULT>(control_, 5), 12);
  EXPECT_EQ(LastCall(), "UnloadFile");

  REFERENCE_TIME time = 0;
  CallSlot<HRESULT>(control_, 6, &time);
  EXPECT_EQ(LastCall(), "GetMediaDuration");
  EXPECT_EQ(time, 123456789);
  CallSlot<HRESULT>(control_, 7, &time);
  EXPECT_EQ(LastCall(), "GetMediaPosition");
  EXPECT_EQ(time, 4242);

  EXPECT_EQ(CallSlot<HRESULT>(control_, 8), S_FALSE);
  EXPECT_EQ(LastCall(), "Play");
  EXPECT_EQ(CallSlot<HRESULT>(control_, 9), 14);
  EXPECT_EQ(LastCall(), "Stop");

  double progress = 0;
  CallSlot<HRESULT>(control_, 10, &progress);
  EXPECT_EQ(LastCall(), "GetProgress");
  EXPECT_EQ(progress, 42.5);
  EXPECT_EQ(CallSlot<HRESULT>(control_, 11, static_cast<void*>(nullptr)), 15);
  EXPECT_EQ(LastCall(), "Configure");
}

TEST_F(ContractSlotTest, UnknownSlotsAndOptionalInterfaces) {
  // Slot 0 is QueryInterface, slot 1 AddRef, slot 2 Release.
  IVantorixVideoControl* video = nullptr;
  ASSERT_EQ(CallSlot<HRESULT>(control_, 0, &IVantorixVideoControl::kIID, reinterpret_cast<void**>(&video)), S_OK);
  ASSERT_NE(video, nullptr);
  // The entry function's reference is the first and QueryInterface added the second, so AddRef
  // returns 3 and Release goes back to 2. Both interfaces count on one object.
  EXPECT_EQ(CallSlot<uint32_t>(control_, 1), 3u);
  EXPECT_EQ(CallSlot<uint32_t>(control_, 2), 2u);

  int32_t count = 0;
  CallSlot<HRESULT>(video, 3, &count);
  EXPECT_EQ(LastCall(), "GetVideoWindowsCount");
  EXPECT_EQ(count, 2);
  IVideoWindow* window = nullptr;
  EXPECT_EQ(CallSlot<HRESULT>(video, 4, int32_t{0}, &window), S_OK);
  EXPECT_EQ(LastCall(), "GetVideoWindow");
  ASSERT_NE(window, nullptr);
  window->Release();
  video->Release();

  IVantorixReportSet* reportSet = nullptr;
  ASSERT_EQ(control_->QueryInterface(IVantorixReportSet::kIID, reinterpret_cast<void**>(&reportSet)), S_OK);
  CallSlot<HRESULT>(reportSet, 3, static_cast<IVantorixReport*>(nullptr));
  EXPECT_EQ(LastCall(), "SetVantorixReport");
  reportSet->Release();
}

TEST(ContractTest, InterfaceIdentifiers) {
  EXPECT_EQ(GuidToString(IVantorixControl::kIID), "{ED6DC234-32CA-42F2-A86A-DDBBB8E9595D}");
  EXPECT_EQ(GuidToString(IVantorixVideoControl::kIID), "{11F043FC-99FA-4746-AB2D-2069113C714A}");
  EXPECT_EQ(GuidToString(IVantorixReportSet::kIID), "{890065C3-2750-4DC2-B475-78C51D550276}");
  EXPECT_EQ(GuidToString(IVantorixReport::kIID), "{A02ED748-341A-4D36-BFC4-DA8A5A262860}");
}

TEST(ContractTest, ModuleIDTexts) {
  // 8 and 100 lie just beside known IDs, so the lookup may not round or clamp to a neighbour.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "None"},   {1, "Pellorin"}, {2, "Quandel"},   {3, "Wavrex"},   {4, "Tsrex"},    {5, "Trevanne"},
      {6, "Movrex"}, {7, "Subrex"},   {99, "Vantorix"}, {101, "Hollitz"}, {8, "Unknown"}, {100, "Unknown"},
      {-1, "Unknown"}};
  for (const auto& [id, text] : cases) EXPECT_STREQ(ModuleIDToText(id), text) << id;
}

TEST(ContractTest, ReportTypeTexts) {
  const std::pair<int32_t, const char*> cases[] = {{0, "None"},    {1, "Info"},     {2, "Warning"},
                                                   {3, "Error"},   {5, "Unknown"}, {-1, "Unknown"}};
  for (const auto& [type, text] : cases) EXPECT_STREQ(ReportTypeToText(type), text) << type;
}

}  // namespace
