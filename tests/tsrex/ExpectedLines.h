#pragma once
// Report lines that several Tsrex tests expect, each as "[rule] text", and
// the recorded lines of a job in that same form.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/JobReportRecorder.h"

using TLines = std::vector<std::string>;

// Each recorded line as "[rule] text", the way the rule list prefixes it.
inline TLines PrefixedLines(const TJobReportRecorder& recorder) {
  TLines lines;
  for (const TJobReportLine& line : recorder.Lines()) {
    char rule[16];
    std::snprintf(rule, sizeof rule, "[%.3d] ", line.RuleID);
    lines.push_back(rule + line.Text);
  }
  return lines;
}

inline const std::string kSize188 = "[201] MPEG-2 Transport Stream packet size = 188 bytes.";
inline const std::string kAVCType = "(27)(AVC video as defined in ITU-T Rec. H.264 | ISO/IEC 14496-10 Video)";
inline const std::string kAACType = "(15)(ISO/IEC 13818-7 Audio with ADTS transport syntax)";

inline TLines Lines(std::initializer_list<TLines> parts) {
  TLines all;
  for (const TLines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The tables of an audio-only program as a muxer writes it: transport stream
// 1, program 1 on PMT PID 0x1000, PCR on 0x0100, and `streams` AAC streams
// on 0x0100 onwards.
inline TLines AudioTracksLines(int streams) {
  TLines lines{"[202] PID: 0x0000. PAT Table - Table ID = 0",
               "[203] PID: 0x0000. PAT Table - Transport Stream ID = 1",
               "[204] PID: 0x0000. PAT Table - Programs Count = 1",
               "[205] PID: 0x0000. PAT Table - Program(0) Number = 1",
               "[206] PID: 0x0000. PAT Table - Program(0) PMT PID = 0x1000",
               "[208] PID: 0x1000. PMT Table - Table ID = 2",
               "[209] PID: 0x1000. PMT Table - Program Number = 1",
               "[210] PID: 0x1000. PMT Table - PCR PID = 0x0100",
               "[211] PID: 0x1000. PMT Table - Streams Count = " + std::to_string(streams)};
  for (int i = 0; i < streams; ++i) {
    char line[200];
    std::snprintf(line, sizeof line, "[212] PID: 0x1000. PMT Table - Stream #%d - Stream Type = %s", i,
                  kAACType.c_str());
    lines.push_back(line);
    std::snprintf(line, sizeof line, "[213] PID: 0x1000. PMT Table - Stream #%d - Elementary Stream PID = 0x%.4X", i,
                  0x100 + i);
    lines.push_back(line);
  }
  return lines;
}
