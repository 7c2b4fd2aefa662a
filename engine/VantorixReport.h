#pragma once
// TVantorixReport: the one object every report line flows into. Modules
// call Report through IVantorixReport from their worker threads, the manager
// thread marks where media files start and end, and the main window reads
// lines and counts back; each operation takes Lock and forwards to the
// report file. The report queries go to the report file directly, through
// Queries().
//
// Lock order: Lock, then the report file's lock, then the index's and a file
// map's, or the cache's.
//
// Reference-counted: the manager and every module that got the interface
// hold a reference; the last release, from whichever thread, closes the
// report file with every count patched.

#include <cstdint>
#include <string>

#include "engine/VXReport.h"
#include "engine/VXReportQueries.h"
#include "engine/VantorixControlInterface.h"
#include "platform/Sync.h"

class TVantorixReport : public TComObject<IVantorixReport> {
 public:
  TVantorixReport() = default;

  // A null `msg` reports an empty line; E_INVALIDARG for a module ID below 0.
  HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg) override;

  HRESULT AddModuleName(int32_t moduleID, const std::string& name);
  HRESULT SetLogFile(const std::string& fileName);
  HRESULT EjectLogFile();
  HRESULT LoadLogFile(const std::string& fileName);
  HRESULT FileValidationStart(const std::string& fileName, int32_t fileID);
  HRESULT FileValidationEnd();

  // The queries of the report, answered by the report file under its own
  // lock.
  IVXReportQueries& Queries() { return ReportFile; }

 protected:
  ~TVantorixReport() override = default;

 private:
  template <class Call>
  HRESULT Forward(const char* operation, Call&& call);

  TCriticalSection Lock;
  TVXReportFile ReportFile;
};
