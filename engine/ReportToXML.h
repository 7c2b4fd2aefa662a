#pragma once
// The XML reports: one media file's report from the report queries, and a
// whole stored report file converted record by record. Both write the same
// elements, one per line, CR LF line ends, two blanks per nesting level,
// UTF-8; both refuse to overwrite an existing file.

#include <cstdint>
#include <string>

#include "engine/VXReportQueries.h"
#include "platform/HResult.h"

// The report of media file `fileIndex` of `report`. True when the whole
// file was written.
bool ExportClipXMLReport(IVXReportQueries& report, int32_t fileIndex, const std::string& fileName);

// S_OK when the whole XML file was written, E_FAIL otherwise.
HRESULT ReportFileToXML(const std::string& reportFileName, const std::string& xmlFileName);
