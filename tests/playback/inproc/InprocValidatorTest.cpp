// The in-process validator library as a client meets it: it registers and
// unregisters itself, hands out independent validators in the client's own
// process, unloads when the last one is gone, and with the stream-control
// switches on builds graphs that carry the stream-control filters.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DShowTestSupport.h"
#include "ExternalPlugins/DSVantorixOP/DSVantorix.h"
#include "PrivateClassStore.h"
#include "RegistrySnapshot.h"
#include "StreamControlTestSupport.h"
#include "filters/VXAudioStreamControlFilter/VXAudioStreamControlFilter.h"
#include "filters/VXVideoStreamControlFilter/VXVideoStreamControlFilter.h"
#include "platform/Registry.h"
#include "platform/com/ClassRegistration.h"
#include "tools/vxplaycheck/StockPreferences.h"

namespace {

const CLSID& kClassId = CLSID_DSVantorixIP;

std::string ClipUtf8(const std::string& file) { return std::string(VX_DSHOW_TEST_DATA) + "/" + file; }

std::string LibraryPath() { return std::filesystem::canonical(VX_DSVANTORIX_IP).string(); }

// A private settings store with the two stream-control filter libraries
// registered, as an installation has them.
class InprocValidator : public PrivateClassStore {
 protected:
  void SetUp() override {
    PrivateClassStore::SetUp();
    for (const char* library : {VX_VIDEO_FILTER_LIBRARY, VX_AUDIO_FILTER_LIBRARY}) {
      ASSERT_EQ(CallExport(library, "DllRegisterServer"), S_OK) << library;
    }
  }
};

// The same, with the validator library registered too.
class RegisteredValidator : public InprocValidator {
 protected:
  void SetUp() override {
    InprocValidator::SetUp();
    ASSERT_EQ(CallExport(VX_DSVANTORIX_IP, "DllRegisterServer"), S_OK);
  }

  static ComPtr<IDSVantorix> Create() {
    ComPtr<IDSVantorix> validator;
    EXPECT_EQ(CoCreateInstance(kClassId, nullptr, CLSCTX_INPROC_SERVER, IDSVantorix::kIID,
                               reinterpret_cast<void**>(validator.ReleaseAndGetAddressOf())),
              S_OK);
    return validator;
  }
};

struct TRow {
  std::string key;  // below the classes root
  const char* value;
  std::string data;
};

TEST_F(InprocValidator, RegistrationWritesTheScriptsRowsAndUnregistrationRemovesExactlyThem) {
  // The shared AppID key, as every installation has it: unregistration keeps it.
  ASSERT_TRUE(TRegistryStore::CurrentUser().CreateKey(std::string(vxcom::kClassesRoot) + "\\AppID"));
  const std::set<std::string> before = RegistrySnapshot();
  ASSERT_EQ(CallExport(VX_DSVANTORIX_IP, "DllRegisterServer"), S_OK);

  const std::string appId = "{E6195F7C-E75E-4E61-88CF-8BAF165308A5}";
  // The class key as the script spells it, with a lower-case "c".
  const std::string classKey = "CLSID\\{4225D08B-8965-424c-BBD3-6755D89B0284}";
  const std::vector<TRow> rows{
      {"AppID\\" + appId, "", "DSVantorixIP"},
      {"AppID\\DSVantorixIP.DLL", "AppID", appId},
      {"DSVantorixIP.DSVantorix.1", "", "DSVantorix Class"},
      {"DSVantorixIP.DSVantorix.1\\CLSID", "", "{4225D08B-8965-424c-BBD3-6755D89B0284}"},
      {"DSVantorixIP.DSVantorix", "", "DSVantorix Class"},
      {"DSVantorixIP.DSVantorix\\CLSID", "", "{4225D08B-8965-424c-BBD3-6755D89B0284}"},
      {"DSVantorixIP.DSVantorix\\CurVer", "", "DSVantorixIP.DSVantorix.1"},
      {classKey, "", "DSVantorix Class"},
      {classKey, "AppID", appId},
      {classKey + "\\ProgID", "", "DSVantorixIP.DSVantorix.1"},
      {classKey + "\\VersionIndependentProgID", "", "DSVantorixIP.DSVantorix"},
      {classKey + "\\InprocServer32", "", LibraryPath()},
      {classKey + "\\InprocServer32", "ThreadingModel", "Both"},
      {classKey + "\\TypeLib", "", "{6424FC5B-6744-4364-A0A3-2DB8578FFFF5}"},
  };
  for (const TRow& row : rows) {
    std::string data;
    EXPECT_EQ(TRegistryStore::CurrentUser().ReadString(std::string(vxcom::kClassesRoot) + "\\" + row.key, row.value,
                                                       data),
              TRegistryRead::Ok)
        << row.key << " | " << row.value;
    EXPECT_EQ(data, row.data) << row.key << " | " << row.value;
  }
  // The class is found by its ID in the usual spelling.
  std::string server;
  ASSERT_EQ(vxcom::ReadClassServer(kClassId, "InprocServer32", server), S_OK);
  EXPECT_EQ(server, LibraryPath());

  ASSERT_EQ(CallExport(VX_DSVANTORIX_IP, "DllUnregisterServer"), S_OK);
  EXPECT_EQ(RegistrySnapshot(), before);
}

// A library opened by a relative name from a folder the process has left
// since still registers the path it really lies at.
TEST_F(InprocValidator, RegistrationAfterARelativeLoadWritesTheAbsolutePath) {
  const std::filesystem::path library(VX_DSVANTORIX_IP);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(library.parent_path());
  void* handle = dlopen(("./" + library.filename().string()).c_str(), RTLD_NOW | RTLD_LOCAL);
  std::filesystem::current_path("/");
  ASSERT_NE(handle, nullptr) << dlerror();
  auto* registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  const HRESULT registered = registerServer();
  dlclose(handle);
  std::filesystem::current_path(home);
  ASSERT_EQ(registered, S_OK);

  std::string server;
  ASSERT_EQ(vxcom::ReadClassServer(kClassId, "InprocServer32", server), S_OK);
  EXPECT_EQ(server, LibraryPath());
}

TEST_F(RegisteredValidator, EachCreationGivesAnIndependentValidatorInThisProcess) {
  ComPtr<IDSVantorix> first = Create();
  ComPtr<IDSVantorix> second = Create();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.Get(), second.Get());
  ASSERT_EQ(first->InitValidator(), S_OK);
  ASSERT_EQ(second->InitValidator(), S_OK);
  for (const FilterTypeRow& list : FilterTypeTable()) {
    uint32_t count = 99;
    ASSERT_EQ(first->GetFiltersCount(list.code, &count), S_OK) << list.code;
    EXPECT_EQ(count, 0u) << list.code;
  }
  ASSERT_EQ(first->AddFilter(kVideoRendererList, CLSID_VXVideoStreamControlFilter), S_OK);
  uint32_t count = 99;
  ASSERT_EQ(second->GetFiltersCount(kVideoRendererList, &count), S_OK);
  EXPECT_EQ(count, 0u) << "the second validator has lists of its own";

  uint32_t process = 0;
  ASSERT_EQ(first->GetProcessID(&process), S_OK);
  EXPECT_EQ(process, static_cast<uint32_t>(getpid()));
}

TEST_F(RegisteredValidator, ServesNoDetectionControl) {
  ComPtr<IDSVantorix> validator = Create();
  ASSERT_TRUE(validator);
  for (const IID& iid : {IVXBlackFrameDetectionControl::kIID, IVXFreezeFrameDetectionControl::kIID}) {
    void* control = reinterpret_cast<void*>(1);
    EXPECT_EQ(validator->QueryInterface(iid, &control), E_NOINTERFACE);
    EXPECT_EQ(control, nullptr);
  }
}

TEST_F(RegisteredValidator, ShutDownProcessLeavesTheClientRunning) {
  ComPtr<IDSVantorix> validator = Create();
  ASSERT_TRUE(validator);
  ASSERT_EQ(validator->InitValidator(), S_OK);
  EXPECT_EQ(validator->ShutDownProcess(), S_OK);
  // Still here, and the validator still answers.
  ASSERT_EQ(validator->RenderFile(ClipUtf8("mp4-h264-aac.mp4").c_str()), S_OK);
  int64_t duration = 0;
  EXPECT_EQ(validator->GetMediaDuration(&duration), S_OK);
  EXPECT_GT(duration, 0);
}

TEST_F(RegisteredValidator, LibraryCanUnloadOnceTheLastValidatorIsReleased) {
  ComPtr<IDSVantorix> validator = Create();
  ASSERT_TRUE(validator);
  void* handle = dlopen(VX_DSVANTORIX_IP, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr) << "creation loaded the library";
  auto* canUnloadNow = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
  ASSERT_NE(canUnloadNow, nullptr);
  ComPtr<IDSVantorix> second = Create();
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  validator = nullptr;
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "one validator is left";
  second = nullptr;
  EXPECT_EQ(canUnloadNow(), S_OK);
  dlclose(handle);
}

// The builder of the validator object behind an interface of this
// process's library (after InitValidator).
CVantorixGraphEx& BuilderOf(IDSVantorix* validator) {
  return *static_cast<CDSVantorix*>(validator)->GraphBuilder();
}

// Switches both stream-control filters on, as only a host in the same
// process can; the validator's builder.
CVantorixGraphEx& SwitchStreamControlOn(IDSVantorix* validator) {
  CVantorixGraphEx& builder = BuilderOf(validator);
  builder.Switches().VideoAnalysis = true;
  builder.Switches().AudioAnalysis = true;
  return builder;
}

// The lists as a client fills them: every filter chosen from a list, none
// by rendering, whose trial filters the builder would take out again.
void FillPreferenceLists(IDSVantorix* validator) {
  for (const TPreferenceRow& row : StockPreferences()) ASSERT_EQ(validator->AddFilter(row.filterType, row.filter), S_OK);
}

TEST_F(RegisteredValidator, WithTheSwitchesOffNoStreamControlFilterIsInserted) {
  ComPtr<IDSVantorix> validator = Create();
  ASSERT_TRUE(validator);
  ASSERT_EQ(validator->InitValidator(), S_OK);
  ASSERT_EQ(validator->RenderFile(ClipUtf8("mp4-h264-aac.mp4").c_str()), S_OK);
  IGraphBuilder* graph = BuilderOf(validator.Get()).GraphBuilder();
  EXPECT_TRUE(FiltersOfClass(graph, CLSID_VXVideoStreamControlFilter).empty());
  EXPECT_TRUE(FiltersOfClass(graph, CLSID_VXAudioStreamControlFilter).empty());
}

// The read interface of the one stream-control filter of `stream` in the graph.
IVXStreamControlInterface* StreamControlReader(IGraphBuilder* graph, StreamType stream) {
  const CLSID& classId = stream == ST_VIDEO ? CLSID_VXVideoStreamControlFilter : CLSID_VXAudioStreamControlFilter;
  std::vector<ComPtr<IBaseFilter>> filters = FiltersOfClass(graph, classId);
  EXPECT_EQ(filters.size(), 1u);
  if (filters.size() != 1) return nullptr;
  if (stream == ST_VIDEO) return static_cast<CVXVideoStreamControlFilter*>(filters[0].Get());
  return static_cast<CVXAudioStreamControlFilter*>(filters[0].Get());
}

// Behind decoders whose output neither filter takes (planar YUV, float
// samples) the graph puts converters, and both filters go in; the clean
// clip's two streams play through them without a record.
TEST_F(RegisteredValidator, StreamControlFiltersGoBehindDecodersOfEveryOutputType) {
  ComPtr<IDSVantorix> validator = Create();
  ASSERT_TRUE(validator);
  ASSERT_EQ(validator->InitValidator(), S_OK);
  FillPreferenceLists(validator.Get());
  CVantorixGraphEx& builder = SwitchStreamControlOn(validator.Get());
  ASSERT_EQ(validator->RenderFile(ClipUtf8("mp4-h264-aac.mp4").c_str()), S_OK);
  IGraphBuilder* graph = builder.GraphBuilder();
  IVXStreamControlInterface* video = StreamControlReader(graph, ST_VIDEO);
  IVXStreamControlInterface* audio = StreamControlReader(graph, ST_AUDIO);
  ASSERT_TRUE(video && audio);
  PlayToTheEnd(graph);
  EXPECT_EQ(EndOfStreamFlag(video), 1);
  EXPECT_EQ(EndOfStreamFlag(audio), 1);
  EXPECT_TRUE(Drain(video).empty());
  EXPECT_TRUE(Drain(audio).empty());
}

using Records = std::vector<TimeStampDiscontinuity>;

struct ClipCase {
  const char* clip;
  bool filtersData;  // a clip of the filter tests, else one of the graph layer's
  FileType container;
  CLSID demultiplexer;
  StreamType stream;  // the clip's one stream
  Records records;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.clip; }

class Clips : public RegisteredValidator, public testing::WithParamInterface<ClipCase> {
 protected:
  static std::string ClipFile(const ClipCase& c) {
    return c.filtersData ? std::string(VX_FILTERS_TEST_DATA) + "/" + c.clip : ClipUtf8(c.clip);
  }
};

TEST_P(Clips, StreamControlFiltersRecordWhereTheTimeStampsBreak) {
  const ClipCase& c = GetParam();
  ComPtr<IDSVantorix> validator = Create();
  ASSERT_TRUE(validator);
  ASSERT_EQ(validator->InitValidator(), S_OK);
  FillPreferenceLists(validator.Get());
  CVantorixGraphEx& builder = SwitchStreamControlOn(validator.Get());
  ASSERT_EQ(validator->RenderFile(ClipFile(c).c_str()), S_OK);

  IGraphBuilder* graph = builder.GraphBuilder();
  // The file's container chose the demultiplexer of its preference list.
  EXPECT_EQ(builder.CurrentFileType(), c.container);
  EXPECT_EQ(FiltersOfClass(graph, c.demultiplexer).size(), 1u) << "the demultiplexer of the container's list";
  const StreamType other = c.stream == ST_VIDEO ? ST_AUDIO : ST_VIDEO;
  EXPECT_TRUE(FiltersOfClass(graph, other == ST_VIDEO ? CLSID_VXVideoStreamControlFilter
                                                      : CLSID_VXAudioStreamControlFilter)
                  .empty())
      << "the clip has no such stream";
  IVXStreamControlInterface* reader = StreamControlReader(graph, c.stream);
  ASSERT_NE(reader, nullptr);
  PlayToTheEnd(graph);
  EXPECT_EQ(EndOfStreamFlag(reader), 1);
  EXPECT_EQ(Drain(reader), c.records);
}

// Clean clips have no record; a clip with a dropped frame has one, at the
// frame after the gap (10 frames a second, 25 for TS; frame 10 missing).
INSTANTIATE_TEST_SUITE_P(
    Table, Clips,
    testing::Values(
        ClipCase{"black-second.mp4", false, FT_MP4, CLSID_MP4Splitter, ST_VIDEO, {}},
        ClipCase{"clean.mkv", true, FT_MKV, CLSID_MatroskaSplitter, ST_VIDEO, {}},
        ClipCase{"dropped-frame.mp4", false, FT_MP4, CLSID_MP4Splitter, ST_VIDEO,
                 {{11000000, 12000000, 9000000, 10000000}}},
        ClipCase{"dropped-frame.mkv", true, FT_MKV, CLSID_MatroskaSplitter, ST_VIDEO,
                 {{11000000, 12000000, 9000000, 10000000}}},
        ClipCase{"wav-pcm.wav", false, FT_WAV, CLSID_WAVEParser, ST_AUDIO, {}},
        ClipCase{"clean.ts", true, FT_TS, CLSID_MPEG2Demultiplexer, ST_VIDEO, {}},
        ClipCase{"dropped-frame.ts", true, FT_TS, CLSID_MPEG2Demultiplexer, ST_VIDEO,
                 {{4400000, 4800000, 3600000, 4000000}}}));

}  // namespace
