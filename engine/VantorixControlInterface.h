#pragma once
// The plug-in contract between the program and the validation-module
// libraries: four reference-counted interfaces with fixed identifiers and a
// fixed method order, the entry function every module library exports, and
// the display texts of module IDs and report types.
//
// The vtable slot order below is binary: module libraries built apart from
// the program call and implement these slots. Never reorder, insert or
// remove a method.

#include <cstdint>

#include "platform/HResult.h"
#include "platform/Unknown.h"
#include "platform/VideoWindow.h"

// Media times are signed counts of 100-ns units; progress is a percentage.
using REFERENCE_TIME = int64_t;

struct IVantorixControl : IUnknown {
  static constexpr IID kIID{0xED6DC234, 0x32CA, 0x42F2, {0xA8, 0x6A, 0xDD, 0xBB, 0xB8, 0xE9, 0x59, 0x5D}};

  virtual HRESULT GetModuleName(const char** name) = 0;                 // slot 3
  virtual HRESULT LoadFile(const char* fileName) = 0;                   // slot 4
  virtual HRESULT UnloadFile() = 0;                                     // slot 5
  virtual HRESULT GetMediaDuration(REFERENCE_TIME* duration) = 0;       // slot 6
  virtual HRESULT GetMediaPosition(REFERENCE_TIME* position) = 0;       // slot 7
  virtual HRESULT Play() = 0;                                           // slot 8
  virtual HRESULT Stop() = 0;                                           // slot 9
  virtual HRESULT GetProgress(double* progress) = 0;                    // slot 10
  virtual HRESULT Configure(HWND parentWindow) = 0;                     // slot 11

 protected:
  ~IVantorixControl() = default;
};

struct IVantorixVideoControl : IUnknown {
  static constexpr IID kIID{0x11F043FC, 0x99FA, 0x4746, {0xAB, 0x2D, 0x20, 0x69, 0x11, 0x3C, 0x71, 0x4A}};

  virtual HRESULT GetVideoWindowsCount(int32_t* count) = 0;             // slot 3
  virtual HRESULT GetVideoWindow(int32_t index, IVideoWindow** window) = 0;  // slot 4

 protected:
  ~IVantorixVideoControl() = default;
};

struct IVantorixReport : IUnknown {
  static constexpr IID kIID{0xA02ED748, 0x341A, 0x4D36, {0xBF, 0xC4, 0xDA, 0x8A, 0x5A, 0x26, 0x28, 0x60}};

  // One report line; the report file keeps at most 259 bytes of `msg`.
  virtual HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg) = 0;  // slot 3

 protected:
  ~IVantorixReport() = default;
};

struct IVantorixReportSet : IUnknown {
  static constexpr IID kIID{0x890065C3, 0x2750, 0x4DC2, {0xB4, 0x75, 0x78, 0xC5, 0x1D, 0x55, 0x02, 0x76}};

  // The module keeps one counted reference to `report`.
  virtual HRESULT SetVantorixReport(IVantorixReport* report) = 0;       // slot 3

 protected:
  ~IVantorixReportSet() = default;
};

// The entry function every module library exports by this name: 0 when it
// handed out a new control interface (one reference for the caller), -1
// otherwise.
using TGetVantorixControl = int32_t(IVantorixControl** control);
inline constexpr const char* kGetVantorixControlName = "GetVantorixControl";

// The kind of module a report line comes from.
enum TModuleID : int32_t {
  midNone = 0,
  midPellorin = 1,
  midQuandel = 2,
  midWavrex = 3,
  midTsrex = 4,
  midTrevanne = 5,
  midMovrex = 6,
  midSubrex = 7,
  midVantorix = 99,  // the host itself
  midHollitz = 101,
};

enum TReportType : int32_t {
  rtNone = 0,
  rtInfo = 1,
  rtWarning = 2,
  rtError = 3,
};

inline const char* ModuleIDToText(int32_t moduleID) {
  switch (moduleID) {
    case midNone: return "None";
    case midPellorin: return "Pellorin";
    case midQuandel: return "Quandel";
    case midWavrex: return "Wavrex";
    case midTsrex: return "Tsrex";
    case midTrevanne: return "Trevanne";
    case midMovrex: return "Movrex";
    case midSubrex: return "Subrex";
    case midVantorix: return "Vantorix";
    case midHollitz: return "Hollitz";
    default: return "Unknown";
  }
}

inline const char* ReportTypeToText(int32_t reportType) {
  switch (reportType) {
    case rtNone: return "None";
    case rtInfo: return "Info";
    case rtWarning: return "Warning";
    case rtError: return "Error";
    default: return "Unknown";
  }
}
