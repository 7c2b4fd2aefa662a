/*
 * Checks the COM calls that need no running server: initialisation, the refusal to activate
 * without it, class ID text and command line splitting. Initialisation is counted separately for
 * each thread, so the tests that depend on it run their bodies on new threads, whatever state the
 * test thread has. The text and command line tests are tables of inputs with the exact result
 * expected.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/LocalServer.h"

namespace {

// The steps form one sequence, not separate cases: each starts from the count the one before it
// left. Two accepted calls bring the count to 2 and the refused one leaves it there, so the first
// Uninit still leaves the thread initialised and the second ends it.
TEST(CoInitializeTest, EachThreadKeepsItsOwnCountAndModel) {
  struct TStep {
    enum { Init, Uninit } call;
    int model;
    HRESULT expected;  // of CoInitializeEx
    bool initializedAfter;
  };
  const std::vector<TStep> steps = {
      {TStep::Init, COINIT_MULTITHREADED, S_OK, true},
      {TStep::Init, COINIT_MULTITHREADED, S_FALSE, true},
      {TStep::Init, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, true},  // refused: counts nothing
      {TStep::Uninit, 0, S_OK, true},
      {TStep::Uninit, 0, S_OK, false},
      {TStep::Uninit, 0, S_OK, false},  // unbalanced: no effect
      {TStep::Init, COINIT_APARTMENTTHREADED, S_OK, true},  // a fresh start may choose the other model
      {TStep::Init, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, true},
      {TStep::Uninit, 0, S_OK, false},
  };
  std::thread([&] {
    for (size_t i = 0; i < steps.size(); ++i) {
      const TStep& step = steps[i];
      if (step.call == TStep::Init) {
        EXPECT_EQ(CoInitializeEx(nullptr, step.model), step.expected) << "step " << i;
      } else {
        CoUninitialize();
      }
      EXPECT_EQ(CoIsInitializedOnThread(), step.initializedAfter) << "step " << i;
    }
  }).join();
  // Another thread starts from nothing.
  std::thread([] { EXPECT_FALSE(CoIsInitializedOnThread()); }).join();
}

TEST(CoInitializeTest, ActivationWithoutCoInitializeIsRefused) {
  std::thread([] {
    // Starts as a non-null dummy, so the null check below proves that the failing call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(GUID_NULL, CLSCTX_SERVER, nullptr, IUnknown::kIID, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
  }).join();
}

TEST(ComStringTest, ClassIdTextForms) {
  const CLSID clsid{0x4225D08B, 0x8965, 0x424C, {0xBB, 0xD3, 0x67, 0x55, 0xD8, 0x9B, 0x02, 0x84}};
  const std::string expected = "{4225D08B-8965-424C-BBD3-6755D89B0284}";

  // 32 digits, 4 hyphens and 2 braces make 38 characters; the terminating zero makes 39, which is
  // also the count returned.
  char text[39];
  EXPECT_EQ(StringFromGUID2(clsid, text, 39), 39);
  EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(StringFromGUID2(clsid, text, 38), 0);  // no room for the terminating zero

  char* allocated = nullptr;
  ASSERT_EQ(StringFromCLSID(clsid, &allocated), S_OK);
  EXPECT_EQ(std::string(allocated), expected);
  CoTaskMemFree(allocated);

  struct TCase {
    const char* text;
    HRESULT expected;
  };
  // Either letter case is accepted and gives the same ID, but the braces and the full number of
  // digits are required.
  for (const TCase& c : std::vector<TCase>{{"{4225D08B-8965-424C-BBD3-6755D89B0284}", S_OK},
                                           {"{4225d08b-8965-424c-bbd3-6755d89b0284}", S_OK},
                                           {"4225D08B-8965-424C-BBD3-6755D89B0284", CO_E_CLASSSTRING},
                                           {"{4225D08B-8965-424C-BBD3-6755D89B028}", CO_E_CLASSSTRING},
                                           {"", CO_E_CLASSSTRING}}) {
    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(c.text, &parsed), c.expected) << c.text;
    if (c.expected == S_OK) {
      EXPECT_EQ(parsed, clsid) << c.text;
    }
  }
}

TEST(LocalServerCommandLineTest, SplitsIntoArgumentsWithoutAShell) {
  struct TCase {
    const char* line;
    std::vector<std::string> arguments;
  };
  // Runs of blanks and tabs separate arguments, while quotes keep blanks inside one and are
  // dropped. An empty pair of quotes still gives an empty argument, whereas an empty line gives
  // none.
  const std::vector<TCase> cases = {
      {"/usr/bin/server", {"/usr/bin/server"}},
      {"\"/opt/my server/srv\" --idle-ms=300", {"/opt/my server/srv", "--idle-ms=300"}},
      {"  /srv   a\tb  ", {"/srv", "a", "b"}},
      {"/srv \"\"", {"/srv", ""}},
      {"/srv;rm -rf $HOME `x`", {"/srv;rm", "-rf", "$HOME", "`x`"}},  // no shell: nothing is expanded
      {"\"/unterminated quote", {"/unterminated quote"}},
      {"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(vxcom::SplitCommandLine(c.line), c.arguments) << c.line;
}

}  // namespace
