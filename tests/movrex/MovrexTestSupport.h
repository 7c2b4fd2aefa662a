#pragma once
// Helpers of the Movrex parser, validator and job tests: files written from
// bytes built in code, and the lines a parse or a check reports, each as
// "<type> [rule] text".

#include <cstdio>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "frame/JobReportRecorder.h"
#include "modules/movrex/MovrexClass.h"
#include "modules/movrex/QuickTimeParser.h"
#include "movrex/BoxBuilder.h"

using TLines = std::vector<std::string>;

inline void WriteBytes(const std::string& path, const boxes::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "Info [501] QT moov atom order index = 1"
inline TLines Concat(TLines first, const TLines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

inline std::string LineText(int32_t reportType, int32_t ruleID, const std::string& text) {
  char rule[16];
  std::snprintf(rule, sizeof rule, " [%.3d] ", ruleID);
  return std::string(ReportTypeToText(reportType)) + rule + text;
}

inline TLines RecordedLines(const TJobReportRecorder& recorder) {
  TLines lines;
  for (const TJobReportLine& line : recorder.Lines()) lines.push_back(LineText(line.ReportType, line.RuleID, line.Text));
  return lines;
}

// The movie-header lines of mvhd() with its defaults (600 units per second,
// 3 seconds, no dates) and `tracksCount` + 1 as the next track ID.
inline TLines DefaultMovieHeaderLines(int tracksCount) {
  return {"Info [503] QT moov mvhd - Version = 0",
          "Info [504] QT moov mvhd - Creation Time = 01/01/04 00:00:00",
          "Info [505] QT moov mvhd - Modification Time = 01/01/04 00:00:00",
          "Info [506] QT moov mvhd - Time Scale = 600",
          "Info [507] QT moov mvhd - Duration = 1800",
          "Info [508] QT moov mvhd - Preferred Rate = 1.0",
          "Info [509] QT moov mvhd - Preferred Volume = 256",
          "Info [510] QT moov mvhd - Tracks Count = " + std::to_string(tracksCount),
          "Info [511] QT Duration = 00:00:03.00"};
}

// A report callback that records the lines and gives the work up (requests
// `Source`'s stop) at the first line of rule `GiveUpAt`, as a worker does
// when its caller gives up.
struct TGivingUpRecorder {
  TJobReportRecorder Recorder;
  std::stop_source Source;
  int32_t GiveUpAt = -1;

  static HRESULT Record(void* context, int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
    auto* self = static_cast<TGivingUpRecorder*>(context);
    if (ruleID == self->GiveUpAt) self->Source.request_stop();
    return TJobReportRecorder::Record(&self->Recorder, moduleID, reportType, msg, ruleID);
  }
};

// A parser and a validator reporting into one recorder.
class TMovrexRun {
 public:
  TMovrexRun() {
    parser_.SetReportFunction(TJobReportRecorder::Record, &recorder_);
    validator_.SetReportFunction(TJobReportRecorder::Record, &recorder_);
  }

  // The lines of parsing the file; the parse must succeed.
  TLines Parse(const std::string& path) {
    recorder_.Clear();
    EXPECT_EQ(parser_.LoadFile(path), S_OK) << path;
    return RecordedLines(recorder_);
  }
  // The lines of validating the parsed tree.
  TLines Validate() {
    recorder_.Clear();
    validator_.ValidateMainQTAtom(parser_.GetRootAtom());
    return RecordedLines(recorder_);
  }

  TQuickTimeParser& Parser() { return parser_; }

 private:
  TJobReportRecorder recorder_;
  TQuickTimeParser parser_;
  TQuickTimeFileValidator validator_;
};
