#include "filters/VXVideoStreamControlFilter/VXVideoStreamControlFilter.h"

#include <cstring>

namespace {

// AvgTimePerFrame: the same byte offset in VIDEOINFOHEADER and VIDEOINFOHEADER2.
constexpr size_t kAvgTimePerFrameOffset = 40;
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == kAvgTimePerFrameOffset);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == kAvgTimePerFrameOffset);

std::optional<REFERENCE_TIME> AvgTimePerFrameOf(const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_VideoInfo && type.formattype != FORMAT_VideoInfo2) return std::nullopt;
  if (!type.pbFormat || type.cbFormat < kAvgTimePerFrameOffset + sizeof(REFERENCE_TIME)) return std::nullopt;
  REFERENCE_TIME duration = 0;
  std::memcpy(&duration, type.pbFormat + kAvgTimePerFrameOffset, sizeof duration);
  return duration;
}

const AMOVIESETUP_FILTER kSetup{&CLSID_VXVideoStreamControlFilter, kVXVideoStreamControlFilterName, MERIT_DO_NOT_USE,
                                2, kStreamControlPins};

}  // namespace

const CFactoryTemplate kVideoStreamControlTemplates[1] = {
    {kVXVideoStreamControlFilterName, &CLSID_VXVideoStreamControlFilter, CVXVideoStreamControlFilter::CreateInstance,
     nullptr, &kSetup},
};

CVXVideoStreamControlFilter::CVXVideoStreamControlFilter()
    : CStreamControlFilter(CLSID_VXVideoStreamControlFilter, "Video", kVideoStreamControlTemplates[0]) {}

HRESULT CVXVideoStreamControlFilter::CheckInputType(const AM_MEDIA_TYPE* type) {
  if (!type) return E_INVALIDARG;
  if (type->majortype != MEDIATYPE_Video) return S_FALSE;
  for (const GUID& accepted : {MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY}) {
    if (type->subtype == accepted) return S_OK;
  }
  return S_FALSE;
}

HRESULT CVXVideoStreamControlFilter::AlterQuality(const Quality&) { return S_OK; }

HRESULT CVXVideoStreamControlFilter::CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) {
  AM_MEDIA_TYPE type{};
  if (direction == PINDIR_INPUT && receivePin && SUCCEEDED(receivePin->ConnectionMediaType(&type))) {
    if (const std::optional<REFERENCE_TIME> duration = AvgTimePerFrameOf(type)) {
      {
        std::lock_guard lock(mutex_);
        frameDuration_ = *duration;
      }
      OutputDebugLine("Video: Time Per Frame = " + std::to_string(*duration));
    }
    FreeMediaType(type);
  }
  return CStreamControlFilter::CompleteConnect(direction, receivePin);
}

HRESULT CVXVideoStreamControlFilter::BreakConnect(PIN_DIRECTION direction) {
  if (direction == PINDIR_INPUT) {
    std::lock_guard lock(mutex_);
    frameDuration_ = 0;
  }
  return CStreamControlFilter::BreakConnect(direction);
}

std::optional<REFERENCE_TIME> CVXVideoStreamControlFilter::ExpectedDuration(IMediaSample*) {
  if (frameDuration_ == 0) return std::nullopt;
  return frameDuration_;
}
