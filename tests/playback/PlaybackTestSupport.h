#pragma once
// A standard fake world for the builder: a file source, a demultiplexer
// with an MPEG-2 video and an MPEG audio stream, decoders, renderers, the
// dump filter, the analysis filter and the DV splitter, and rendering
// chains for what the graph would pick by itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "ExternalPlugins/DSVantorixOP/VantorixGraphEx.h"
#include "FakeGraphLayer.h"
#include "TestSupport.h"
#include "platform/dshow/FilterRegistry.h"

namespace fake {

inline const CLSID kDemux = TestClass(1);
inline const CLSID kOtherDemux = TestClass(2);
inline const CLSID kOwnSource = TestClass(3);
inline const CLSID kVideoDecoder = TestClass(10);
inline const CLSID kListedVideoDecoder = TestClass(11);
inline const CLSID kAudioOnlyDecoder = TestClass(12);
inline const CLSID kDeadEndDecoder = TestClass(13);
inline const CLSID kAudioDecoder = TestClass(20);
inline const CLSID kVideoRenderer = TestClass(30);
inline const CLSID kAudioRenderer = TestClass(40);
inline const CLSID kBareRenderer = TestClass(31);  // no window, no statistics
inline const CLSID kUnknown = TestClass(99);       // never creatable

inline const TMediaType kStream{MEDIATYPE_Stream, GUID_NULL};
inline const TMediaType kMpeg2Video{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, 400000};
inline const TMediaType kYuy2{MEDIATYPE_Video, MEDIASUBTYPE_YUY2, 400000};
inline const TMediaType kMpegAudio{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO};
inline const TMediaType kPcm{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
inline const TMediaType kAnyVideo{MEDIATYPE_Video, GUID_NULL};
inline const TMediaType kAnyAudio{MEDIATYPE_Audio, GUID_NULL};
inline const TMediaType kText{FourCCSubtype("txts"), GUID_NULL};
inline const TMediaType kUndecodableAudio{MEDIATYPE_Audio, FourCCSubtype("none")};  // nothing takes it

inline TPinPlan In(std::vector<TMediaType> takes = {}) { return {PINDIR_INPUT, {}, std::move(takes)}; }
inline TPinPlan Out(std::vector<TMediaType> types) { return {PINDIR_OUTPUT, std::move(types), {}}; }

// A demultiplexer plan whose outputs offer `streams` (one pin each).
inline TFilterPlan DemuxOf(const std::vector<std::vector<TMediaType>>& streams) {
  TFilterPlan plan{{In({kStream})}};
  for (const auto& types : streams) plan.pins.push_back(Out(types));
  return plan;
}

inline std::shared_ptr<TScript> StandardScript() {
  auto script = std::make_shared<TScript>();
  auto& plans = script->plans;
  plans[CLSID_AsyncReader] = {{Out({kStream})}, kFileSource};
  plans[kDemux] = DemuxOf({{kMpeg2Video}, {kMpegAudio}});
  plans[kOtherDemux] = plans[kDemux];
  plans[kOwnSource] = {{Out({kMpeg2Video}), Out({kMpegAudio})}};
  plans[kVideoDecoder] = {{In({kMpeg2Video}), Out({kYuy2})}};
  plans[kListedVideoDecoder] = plans[kVideoDecoder];
  plans[kAudioOnlyDecoder] = {{In({kAnyAudio}), Out({kPcm})}};
  plans[kDeadEndDecoder] = {{In({kMpeg2Video}), Out({kText})}};
  plans[kAudioDecoder] = {{In({kMpegAudio}), Out({kPcm})}};
  plans[kVideoRenderer] = {{In({kAnyVideo})}, kVideoWindow | kQualProp, false, 25};
  plans[kBareRenderer] = {{In({kAnyVideo})}};
  plans[kAudioRenderer] = {{In({kAnyAudio})}};
  plans[CLSID_Dump] = {{In()}};
  plans[CLSID_VideoAnalyzeFilter] = {{In({kAnyVideo}), Out({kYuy2})}, kBlackControl | kFreezeControl};
  script->renderChains = {
      {kStream, {kDemux}},
      {kMpeg2Video, {kVideoDecoder, kVideoRenderer}},
      {kAnyVideo, {kVideoRenderer}},
      {kMpegAudio, {kAudioDecoder, kAudioRenderer}},
      {kAnyAudio, {kAudioRenderer}},
  };
  return script;
}

// A file the sniffers take for a program stream, or (`programStream`
// false) for nothing at all.
inline std::wstring MediaFile(bool programStream = true) {
  const std::string path = TestFolder() + (programStream ? "clip.mpg" : "clip.bin");
  std::ofstream file(path, std::ios::binary);
  const std::string bytes = programStream ? std::string("\x00\x00\x01\xBA", 4) + std::string(60, '\x11')
                                          : std::string(64, '\x22');
  file << bytes;
  return std::wstring(path.begin(), path.end());
}

inline size_t CountOf(const std::vector<CLSID>& classes, const CLSID& classId) {
  return static_cast<size_t>(std::ranges::count(classes, classId));
}

inline size_t LinesWith(const DebugLines& lines, const std::string& text) {
  return static_cast<size_t>(std::ranges::count_if(
      lines.Lines(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

}  // namespace fake
