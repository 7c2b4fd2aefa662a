// Writes the first inputs of the fuzz targets into the folders given on the
// command line: valid report files made through the report object, STL
// files from the tests' builder, and batch and watch-folder lists from the
// main window's writer. The fuzzer starts from these and the saved corpora
// keep what it found beyond them.
//
//   fuzz_seeds <report folder> <stl folder> <list folder>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ListFile.h"
#include "engine/VantorixReport.h"
#include "engine/WatchFolderUtils.h"
#include "subrex/STLFileBuilder.h"

namespace {

void WriteReportSeeds(const std::string& folder) {
  const ComPtr<TVantorixReport> report = MakeComObject<TVantorixReport>();
  report->AddModuleName(midSubrex, "Subrex");
  report->AddModuleName(midTsrex, "Tsrex");
  report->SetLogFile(folder + "two-files.vxr");
  report->FileValidationStart("/media/clip one.ts", 1);
  report->Report(midTsrex, rtInfo, "#501 : Packet size : 188");
  report->Report(midTsrex, rtWarning, "#512 : PCR <gap> & jump");
  report->Report(midSubrex, rtError, "#203 : Invalid STL file Disk Format Code");
  report->FileValidationEnd();
  report->FileValidationStart("/media/clip two.stl", 2);
  report->Report(midSubrex, rtInfo, "#301 : GSI - Code Page Number : 850");
  report->FileValidationEnd();
  report->EjectLogFile();
  report->SetLogFile(folder + "empty.vxr");
  report->EjectLogFile();
}

void WriteSTLSeeds(const std::string& folder) {
  TSTLFileBuilder().Write(folder + "gsi-only.stl");
  TSTLFileBuilder().AddSubtitles(3).Write(folder + "three-subtitles.stl");
  TSTLFileBuilder().Set(GSIField::DFC, "STL30.01").AddSubtitles(2).Write(folder + "thirty-frames.stl");
}

void WriteListSeeds(const std::string& folder) {
  WriteListFile(folder + "batch.bls", BatchListFileMarker, {"/media/a.ts", "relative/b.stl", "c.mov"});
  WriteListFile(folder + "folders.wls", WatchFolderListFileMarker, {"/media/in/", "/srv/drop"});
  WriteListFile(folder + "empty.bls", BatchListFileMarker, {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <report folder> <stl folder> <list folder>\n", argv[0]);
    return 2;
  }
  WriteReportSeeds(std::string(argv[1]) + "/");
  WriteSTLSeeds(std::string(argv[2]) + "/");
  WriteListSeeds(std::string(argv[3]) + "/");
  return 0;
}
