#include "platform/Unknown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct IFirst : IUnknown {
  static constexpr IID kIID{0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
  virtual int First() = 0;

 protected:
  ~IFirst() = default;
};

struct ISecond : IUnknown {
  static constexpr IID kIID{0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
  virtual int Second() = 0;

 protected:
  ~ISecond() = default;
};

struct IMissing : IUnknown {
  static constexpr IID kIID{0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};

 protected:
  ~IMissing() = default;
};

class TBoth : public TComObject<IFirst, ISecond> {
 public:
  explicit TBoth(int* destroyed) : destroyed_(destroyed) {}
  ~TBoth() override { ++*destroyed_; }
  int First() override { return 1; }
  int Second() override { return 2; }

 private:
  int* destroyed_;
};

TEST(ComObjectTest, QueryInterfaceAnswersEachListedInterfaceAndIUnknown) {
  int destroyed = 0;
  {
    const ComPtr<TBoth> object = MakeComObject<TBoth>(&destroyed);
    ComPtr<ISecond> second;
    ASSERT_EQ(object.As(second), S_OK);
    EXPECT_EQ(second->Second(), 2);
    ComPtr<IFirst> first;
    ASSERT_EQ(second.As(first), S_OK);
    EXPECT_EQ(first->First(), 1);

    // IUnknown is the same pointer whichever interface it is asked through.
    ComPtr<IUnknown> fromFirst;
    ComPtr<IUnknown> fromSecond;
    ASSERT_EQ(first.As(fromFirst), S_OK);
    ASSERT_EQ(second.As(fromSecond), S_OK);
    EXPECT_EQ(fromFirst.Get(), fromSecond.Get());

    ComPtr<IMissing> missing;
    EXPECT_EQ(object.As(missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);
    EXPECT_EQ(object->QueryInterface(IFirst::kIID, nullptr), E_POINTER);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, ReferenceCountIsSafeAcrossThreads) {
  int destroyed = 0;
  ComPtr<TBoth> object = MakeComObject<TBoth>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([raw = object.Get()] {
      for (int i = 0; i < 10000; ++i) ComPtr<IFirst> copy(raw);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  object.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(ComPtrTest, AttachDetachAndCopiesKeepTheCountRight) {
  int destroyed = 0;
  ComPtr<TBoth> owner = MakeComObject<TBoth>(&destroyed);
  TBoth* raw = owner.Detach();
  EXPECT_FALSE(owner);
  {
    ComPtr<TBoth> attached;
    attached.Attach(raw);  // takes over the one reference
    ComPtr<TBoth> copy = attached;
    ComPtr<TBoth> moved = std::move(copy);
    EXPECT_FALSE(copy);
    moved = attached;  // self-referencing assignment keeps the object
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
