#pragma once
// The interfaces, classes and programs the COM tests activate and call.

#include <cstdint>

#include "platform/com/Marshal.h"

#define VX_ITESTCALLBACK_METHODS(METHOD) METHOD(OnValue, (int32_t value), (value))

struct ITestCallback : IUnknown {
  static constexpr IID kIID{0x5C0F1E21, 0x3A57, 0x4B0E, {0x9D, 0x11, 0x2E, 0x6A, 0x10, 0x77, 0x42, 0x01}};
  VX_COM_METHODS(VX_ITESTCALLBACK_METHODS)

 protected:
  ~ITestCallback() = default;
};

// Echo hands every in value back as the out value of the same kind and
// answers `result`.
#define VX_ITESTOBJECT_METHODS(METHOD)                                                                     \
  METHOD(Echo,                                                                                            \
         (int32_t result, int32_t i, uint32_t u, int64_t x, double d, GUID g, const char* s, int32_t* iOut, \
          uint32_t* uOut, int64_t* xOut, double* dOut, GUID* gOut, char** sOut),                          \
         (result, i, u, x, d, g, s, iOut, uOut, xOut, dOut, gOut, sOut))                                  \
  METHOD(GetProcessID, (uint32_t * processId), (processId))                                               \
  METHOD(CreateChild, (ITestObject * *child), (child))                                                    \
  METHOD(GetLiveObjects, (int32_t * count), (count))                                                      \
  METHOD(CallBack, (ITestCallback * callback, int32_t value), (callback, value))                          \
  METHOD(Subscribe, (ITestCallback * callback), (callback))                                               \
  METHOD(Notify, (int32_t value), (value))                                                                \
  METHOD(Busy, (int32_t milliseconds, int32_t * overlapped), (milliseconds, overlapped))                  \
  METHOD(SetValue, (int32_t value), (value))                                                              \
  METHOD(GetValue, (int32_t * value), (value))                                                            \
  METHOD(Create, (REFIID iid, void** object), (iid, object))

struct ITestObject : IUnknown {
  static constexpr IID kIID{0x5C0F1E21, 0x3A57, 0x4B0E, {0x9D, 0x11, 0x2E, 0x6A, 0x10, 0x77, 0x42, 0x02}};
  VX_COM_METHODS(VX_ITESTOBJECT_METHODS)

 protected:
  ~ITestObject() = default;
};

// Made by a class factory, one object per creation.
inline constexpr CLSID CLSID_TestObject{0x5C0F1E21, 0x3A57, 0x4B0E, {0x9D, 0x11, 0x2E, 0x6A, 0x10, 0x77, 0x43, 0x01}};
// One object registered as the class object itself, shared by every client.
inline constexpr CLSID CLSID_SharedTestObject{0x5C0F1E21, 0x3A57, 0x4B0E, {0x9D, 0x11, 0x2E, 0x6A, 0x10, 0x77, 0x43, 0x02}};
// The in-process server library's class.
inline constexpr CLSID CLSID_InprocTestObject{0x5C0F1E21, 0x3A57, 0x4B0E, {0x9D, 0x11, 0x2E, 0x6A, 0x10, 0x77, 0x43, 0x03}};
