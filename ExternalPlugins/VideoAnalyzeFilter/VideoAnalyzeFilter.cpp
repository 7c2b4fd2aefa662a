#include "ExternalPlugins/VideoAnalyzeFilter/VideoAnalyzeFilter.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include <gst/video/video.h>

#include "platform/DebugOutput.h"

namespace {

struct ScriptKind {
  std::string_view name;
  uint32_t eventType;
};
constexpr ScriptKind kScriptKinds[] = {{"BLACK", kAnalysisEventBlack}, {"FREEZE", kAnalysisEventFreeze}};

// Splits off the text before `separator` (all of it when there is none).
std::string_view TakeField(std::string_view& text, char separator) {
  const size_t at = text.find(separator);
  const std::string_view field = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  return field;
}

std::optional<REFERENCE_TIME> ParseTime(std::string_view text) {
  REFERENCE_TIME value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<TScriptedEvent> ParseScriptedEvent(std::string_view entry) {
  const std::string_view name = TakeField(entry, ':');
  const std::optional<REFERENCE_TIME> start = ParseTime(TakeField(entry, ':'));
  const std::optional<REFERENCE_TIME> end = ParseTime(entry);
  if (!start || !end || *end < *start) return std::nullopt;
  for (const ScriptKind& kind : kScriptKinds) {
    if (kind.name == name) return TScriptedEvent{kind.eventType, *start, *end};
  }
  return std::nullopt;
}

std::optional<std::vector<TScriptedEvent>> ScriptFromEnvironment() {
  const char* text = std::getenv(kAnalysisScriptVariable);
  if (!text) return std::nullopt;
  std::optional<std::vector<TScriptedEvent>> script = ParseAnalysisScript(text);
  if (!script) OutputDebugLine(std::string("Video Analyze Filter: malformed ") + kAnalysisScriptVariable + ", detecting");
  return script;
}

// Pictures are read in the type's default layout (TLumaLayout). An upstream
// filter that may attach its own row layout (video meta) pads its pictures
// as it likes, so the filter answers the allocation query without it; the
// decoder then hands over pictures in the default layout.
GstPadProbeReturn RefuseVideoMeta(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_PULL) && GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION) {
    guint index = 0;
    while (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, &index)) {
      gst_query_remove_nth_allocation_meta(query, index);
    }
  }
  return GST_PAD_PROBE_OK;
}

constexpr AMOVIESETUP_MEDIATYPE kPinTypes{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
constexpr AMOVIESETUP_PIN kPins[] = {
    {L"Input", 0, 0, 0, 0, nullptr, nullptr, 1, &kPinTypes},
    {L"Output", 0, 1, 0, 0, nullptr, nullptr, 1, &kPinTypes},
};
constexpr AMOVIESETUP_FILTER kSetup{&CLSID_VideoAnalyzeFilter, L"Video Analyze Filter", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

const CFactoryTemplate g_VideoAnalyzeTemplates[1] = {
    {L"Video Analyze Filter", &CLSID_VideoAnalyzeFilter, CVideoAnalyzeFilter::CreateInstance, nullptr, &kSetup},
};

std::optional<std::vector<TScriptedEvent>> ParseAnalysisScript(std::string_view text) {
  std::vector<TScriptedEvent> events;
  while (!text.empty()) {
    const std::optional<TScriptedEvent> event = ParseScriptedEvent(TakeField(text, ';'));
    if (!event) return std::nullopt;
    events.push_back(*event);
  }
  return events;
}

// ---------------------------------------------------------------------------

CVideoAnalyzeFilter::CVideoAnalyzeFilter() : CTransInPlaceFilter(CLSID_VideoAnalyzeFilter) {
  settings_[kBlack].level = 20;
  settings_[kBlack].percent = 0.5;
  settings_[kFreeze].level = 1;
  settings_[kFreeze].percent = 0.01;
  script_ = ScriptFromEnvironment();
  GstPad* input = gst_element_get_static_pad(Element(), "sink");
  gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, RefuseVideoMeta, nullptr, nullptr);
  gst_object_unref(input);
}

IBaseFilter* CVideoAnalyzeFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  if (outer) {
    if (result) *result = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  if (result) *result = S_OK;
  return new CVideoAnalyzeFilter;
}

void* CVideoAnalyzeFilter::QueryExtraInterface(REFIID iid) {
  if (iid == IVXBlackFrameDetectionControl::kIID) return static_cast<IVXBlackFrameDetectionControl*>(this);
  if (iid == IVXFreezeFrameDetectionControl::kIID) return static_cast<IVXFreezeFrameDetectionControl*>(this);
  return nullptr;
}

void CVideoAnalyzeFilter::SetScript(std::vector<TScriptedEvent> events) {
  std::lock_guard lock(mutex_);
  script_ = std::move(events);
  nextScripted_ = 0;
}

// ---------------------------------------------------------------------------
// Streaming

HRESULT CVideoAnalyzeFilter::CheckInputType(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  // Raw video of a layout without a media type of its own arrives with no
  // major type: it is taken and passed through unanalysed.
  if (type->majortype != MEDIATYPE_Video && type->majortype != MEDIATYPE_NULL) return S_FALSE;
  std::lock_guard lock(mutex_);
  layout_ = LumaLayoutOf(*type);
  previous_.clear();
  return S_OK;
}

HRESULT CVideoAnalyzeFilter::StartStreaming() {
  std::lock_guard lock(mutex_);
  ResetStream();
  return S_OK;
}

void CVideoAnalyzeFilter::ResetStream() {
  for (Kind kind : {kBlack, kFreeze}) runs_[kind].emplace(settings_[kind].minimumTime);
  previous_.clear();
  lastStart_.reset();
  nextScripted_ = 0;
}

// Streaming stopped before the end: what was seen is reported, but the
// script's later events belong to a part of the stream that never came.
HRESULT CVideoAnalyzeFilter::StopStreaming() {
  FinishStream(false);
  return S_OK;
}

HRESULT CVideoAnalyzeFilter::EndOfStream() {
  FinishStream(true);
  return S_OK;
}

void CVideoAnalyzeFilter::FinishStream(bool ended) {
  std::vector<TRaised> raised;
  {
    std::lock_guard lock(mutex_);
    if (script_) {
      if (ended) RaiseScriptedBefore(INT64_MAX, raised);
    } else {
      for (Kind kind : {kBlack, kFreeze}) {
        if (runs_[kind]) Collect(kind, runs_[kind]->Finish(), raised);
      }
    }
  }
  Raise(raised);
}

HRESULT CVideoAnalyzeFilter::Transform(IMediaSample* sample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  // A sample without a time cannot place an event.
  if (!sample || FAILED(sample->GetTime(&start, &end))) return S_OK;
  std::vector<TRaised> raised;
  {
    std::lock_guard lock(mutex_);
    // Time going back: the stream was started again from an earlier point.
    if (lastStart_ && start < *lastStart_) ResetStream();
    lastStart_ = start;
    if (script_) {
      RaiseScriptedBefore(start, raised);
    } else {
      Detect(sample, start, end, raised);
    }
  }
  Raise(raised);
  return S_OK;
}

void CVideoAnalyzeFilter::Detect(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end,
                                 std::vector<TRaised>& raised) {
  uint8_t* data = nullptr;
  if (!layout_ || FAILED(sample->GetPointer(&data))) return;
  const std::optional<TLumaPicture> picture = TLumaPicture::Over(*layout_, data, sample->GetActualDataLength());
  if (!picture) return;
  const TAnalysisFilterSettings& black = settings_[kBlack];
  if (black.enabled && runs_[kBlack]) {
    Collect(kBlack, runs_[kBlack]->Frame(IsBlackPicture(*picture, black.level, black.percent), start, end), raised);
  }
  if (settings_[kFreeze].enabled && runs_[kFreeze]) {
    DetectFreeze(*picture, end, raised);
    previous_.assign(data, data + layout_->RequiredBytes());
    previousStart_ = start;
  }
}

void CVideoAnalyzeFilter::DetectFreeze(const TLumaPicture& picture, REFERENCE_TIME end, std::vector<TRaised>& raised) {
  const TAnalysisFilterSettings& freeze = settings_[kFreeze];
  const std::optional<TLumaPicture> previous =
      TLumaPicture::Over(*layout_, previous_.data(), static_cast<int64_t>(previous_.size()));
  const bool repeated = previous && IsRepeatedPicture(*previous, picture, freeze.level, freeze.percent);
  // A standing picture is frozen from when it was first shown.
  Collect(kFreeze, runs_[kFreeze]->Frame(repeated, previousStart_, end), raised);
}

void CVideoAnalyzeFilter::RaiseScriptedBefore(REFERENCE_TIME time, std::vector<TRaised>& raised) {
  for (; nextScripted_ < script_->size() && (*script_)[nextScripted_].end <= time; ++nextScripted_) {
    const TScriptedEvent& event = (*script_)[nextScripted_];
    Collect(event.eventType == kAnalysisEventBlack ? kBlack : kFreeze, TTimeSpan{event.start, event.end}, raised);
  }
}

void CVideoAnalyzeFilter::Collect(Kind kind, const std::optional<TTimeSpan>& span,
                                  std::vector<TRaised>& raised) const {
  const TAnalysisFilterSettings& settings = settings_[kind];
  if (!span || !settings.enabled || !settings.callback) return;
  raised.push_back(TRaised{settings.callback, settings.owner, settings.channel,
                           kind == kBlack ? kAnalysisEventBlack : kAnalysisEventFreeze, *span});
}

void CVideoAnalyzeFilter::Raise(const std::vector<TRaised>& raised) {
  for (const TRaised& event : raised) {
    event.callback->OnAnalysisEvent(event.owner, kAnalysisStreamVideo, event.channel, event.eventType,
                                    event.span.start, event.span.end, 0);
  }
}

// ---------------------------------------------------------------------------
// Settings

template <class Value>
HRESULT CVideoAnalyzeFilter::ReadSetting(Kind kind, Value TAnalysisFilterSettings::*field, Value* out) {
  if (!out) return E_POINTER;
  std::lock_guard lock(mutex_);
  *out = settings_[kind].*field;
  return S_OK;
}

template <class Value>
HRESULT CVideoAnalyzeFilter::WriteSetting(Kind kind, Value TAnalysisFilterSettings::*field, Value value) {
  std::lock_guard lock(mutex_);
  settings_[kind].*field = value;
  return S_OK;
}

HRESULT CVideoAnalyzeFilter::SetCallback(Kind kind, uint32_t owner, uint32_t channel, IVXAnalysisCallback* callback) {
  std::lock_guard lock(mutex_);
  settings_[kind].owner = owner;
  settings_[kind].channel = channel;
  settings_[kind].callback = ComPtr<IVXAnalysisCallback>(callback);
  return S_OK;
}

namespace {

HRESULT EnabledOut(bool enabled, int32_t* out) {
  if (!out) return E_POINTER;
  *out = enabled ? 1 : 0;
  return S_OK;
}

}  // namespace

HRESULT CVideoAnalyzeFilter::GetBlackFrameDetectionEnabled(int32_t* Enabled) {
  bool enabled = false;
  ReadSetting(kBlack, &TAnalysisFilterSettings::enabled, &enabled);
  return EnabledOut(enabled, Enabled);
}
HRESULT CVideoAnalyzeFilter::SetBlackFrameDetectionEnabled(int32_t Enabled) {
  return WriteSetting(kBlack, &TAnalysisFilterSettings::enabled, Enabled != 0);
}
HRESULT CVideoAnalyzeFilter::GetBFDLevelOfReaction(uint32_t* Level) {
  return ReadSetting(kBlack, &TAnalysisFilterSettings::level, Level);
}
HRESULT CVideoAnalyzeFilter::SetBFDLevelOfReaction(uint32_t Level) {
  return WriteSetting(kBlack, &TAnalysisFilterSettings::level, Level);
}
HRESULT CVideoAnalyzeFilter::GetBFDPercentDifferenceReaction(double* Percent) {
  return ReadSetting(kBlack, &TAnalysisFilterSettings::percent, Percent);
}
HRESULT CVideoAnalyzeFilter::SetBFDPercentDifferenceReaction(double Percent) {
  return WriteSetting(kBlack, &TAnalysisFilterSettings::percent, Percent);
}
HRESULT CVideoAnalyzeFilter::GetMinimumBlackTime(int64_t* Time) {
  return ReadSetting(kBlack, &TAnalysisFilterSettings::minimumTime, Time);
}
HRESULT CVideoAnalyzeFilter::SetMinimumBlackTime(int64_t Time) {
  return WriteSetting(kBlack, &TAnalysisFilterSettings::minimumTime, Time);
}
HRESULT CVideoAnalyzeFilter::SetBlackAnalysisCallback(uint32_t Owner, uint32_t Channel,
                                                      IVXAnalysisCallback* AnalysisCallback) {
  return SetCallback(kBlack, Owner, Channel, AnalysisCallback);
}
HRESULT CVideoAnalyzeFilter::GetNextBFDAnalysisEvent(uint32_t*, uint32_t*, uint32_t*, uint32_t*, int64_t*, int64_t*,
                                                     uint32_t*) {
  return S_FALSE;
}

HRESULT CVideoAnalyzeFilter::GetFreezeFrameDetectionEnabled(int32_t* Enabled) {
  bool enabled = false;
  ReadSetting(kFreeze, &TAnalysisFilterSettings::enabled, &enabled);
  return EnabledOut(enabled, Enabled);
}
HRESULT CVideoAnalyzeFilter::SetFreezeFrameDetectionEnabled(int32_t Enabled) {
  return WriteSetting(kFreeze, &TAnalysisFilterSettings::enabled, Enabled != 0);
}
HRESULT CVideoAnalyzeFilter::GetFFDLevelOfReaction(uint32_t* Level) {
  return ReadSetting(kFreeze, &TAnalysisFilterSettings::level, Level);
}
HRESULT CVideoAnalyzeFilter::SetFFDLevelOfReaction(uint32_t Level) {
  return WriteSetting(kFreeze, &TAnalysisFilterSettings::level, Level);
}
HRESULT CVideoAnalyzeFilter::GetFFDPercentDifferenceReaction(double* Percent) {
  return ReadSetting(kFreeze, &TAnalysisFilterSettings::percent, Percent);
}
HRESULT CVideoAnalyzeFilter::SetFFDPercentDifferenceReaction(double Percent) {
  return WriteSetting(kFreeze, &TAnalysisFilterSettings::percent, Percent);
}
HRESULT CVideoAnalyzeFilter::GetMinimumFreezeTime(int64_t* Time) {
  return ReadSetting(kFreeze, &TAnalysisFilterSettings::minimumTime, Time);
}
HRESULT CVideoAnalyzeFilter::SetMinimumFreezeTime(int64_t Time) {
  return WriteSetting(kFreeze, &TAnalysisFilterSettings::minimumTime, Time);
}
HRESULT CVideoAnalyzeFilter::SetFreezeAnalysisCallback(uint32_t Owner, uint32_t Channel,
                                                       IVXAnalysisCallback* AnalysisCallback) {
  return SetCallback(kFreeze, Owner, Channel, AnalysisCallback);
}
HRESULT CVideoAnalyzeFilter::GetNextFFDAnalysisEvent(uint32_t*, uint32_t*, uint32_t*, uint32_t*, int64_t*, int64_t*,
                                                     uint32_t*) {
  return S_FALSE;
}
