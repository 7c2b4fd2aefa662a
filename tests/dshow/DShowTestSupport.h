#pragma once
// Helpers of the graph-layer tests: the committed clips and their figures,
// graphs made through the class-ID entry point, and waits on their events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dshow/DShow.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterRegistry.h"

struct ClipFacts {
  const char* file;
  REFERENCE_TIME duration;  // as ffprobe gives it
  int32_t videoFrames;      // 0: no video
};

// Every clip make-clips.sh made, with ffprobe's figures.
inline const std::vector<ClipFacts>& Clips() {
  static const std::vector<ClipFacts> clips{
#include "data/ClipTable.inc"
  };
  return clips;
}

inline std::wstring ClipPath(const std::string& file) {
  const std::string path = std::string(VX_DSHOW_TEST_DATA) + "/" + file;
  return std::wstring(path.begin(), path.end());
}

inline ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> graph;
  EXPECT_EQ(DShowCreateInstance(CLSID_FilterGraph, IGraphBuilder::kIID,
                                reinterpret_cast<void**>(graph.ReleaseAndGetAddressOf())),
            S_OK);
  return graph;
}

template <class Interface>
ComPtr<Interface> As(const ComPtr<IGraphBuilder>& graph) {
  ComPtr<Interface> result;
  EXPECT_EQ(graph.As(result), S_OK);
  return result;
}

inline std::vector<ComPtr<IBaseFilter>> FiltersOf(IGraphBuilder* graph) {
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.ReleaseAndGetAddressOf());
  std::vector<ComPtr<IBaseFilter>> result;
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    ComPtr<IBaseFilter> held;
    held.Attach(filter);
    result.push_back(held);
  }
  return result;
}

inline std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.ReleaseAndGetAddressOf());
  std::vector<ComPtr<IPin>> result;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    ComPtr<IPin> held;
    held.Attach(pin);
    PIN_DIRECTION pinDirection;
    held->QueryDirection(&pinDirection);
    if (pinDirection == direction) result.push_back(held);
  }
  return result;
}

inline CLSID ClassOf(IBaseFilter* filter) {
  CLSID classId{};
  filter->GetClassID(&classId);
  return classId;
}

// The filters of `graph` with class `classId`.
inline std::vector<ComPtr<IBaseFilter>> FiltersOfClass(IGraphBuilder* graph, const CLSID& classId) {
  std::vector<ComPtr<IBaseFilter>> result;
  for (auto& filter : FiltersOf(graph)) {
    if (ClassOf(filter.Get()) == classId) result.push_back(filter);
  }
  return result;
}

inline ComPtr<IBaseFilter> AddFilter(IGraphBuilder* graph, const CLSID& classId) {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(CreateFilter(classId, filter.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(graph->AddFilter(filter.Get(), L"Filter"), S_OK);
  return filter;
}

inline ComPtr<IPin> First(IBaseFilter* filter, PIN_DIRECTION direction) { return PinsOf(filter, direction).at(0); }

// Source, MP4 demultiplexer and H.264 decoder; returns the decoder.
inline ComPtr<IBaseFilter> DecodedVideo(IGraphBuilder* graph) {
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(graph->AddSourceFilter(ClipPath("mp4-h264-aac.mp4").c_str(), L"Source", source.ReleaseAndGetAddressOf()),
            S_OK);
  ComPtr<IBaseFilter> demux = AddFilter(graph, CLSID_MP4Splitter);
  EXPECT_EQ(graph->ConnectDirect(First(source.Get(), PINDIR_OUTPUT).Get(), First(demux.Get(), PINDIR_INPUT).Get(),
                                 nullptr),
            S_OK);
  ComPtr<IBaseFilter> decoder = AddFilter(graph, CLSID_H264Decoder);
  for (auto& pin : PinsOf(demux.Get(), PINDIR_OUTPUT)) {
    if (SUCCEEDED(graph->ConnectDirect(pin.Get(), First(decoder.Get(), PINDIR_INPUT).Get(), nullptr))) break;
  }
  return decoder;
}

// Plays the graph without a clock until its stream is complete, then stops it.
inline void PlayToTheEnd(IGraphBuilder* graph) {
  ComPtr<IGraphBuilder> held(graph);
  ASSERT_EQ(As<IMediaFilter>(held)->SetSyncSource(nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(held)->Run()));
  int32_t code = 0;
  ASSERT_EQ(As<IMediaEvent>(held)->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  ASSERT_EQ(As<IMediaControl>(held)->Stop(), S_OK);
}
