#pragma once
// The video stream-control filter: placed between a video decoder and a
// renderer, it passes every uncompressed frame on and records where the time
// stamps break: a frame that does not begin where the previous one ended, or
// does not last the connection's frame duration. It absorbs the renderer's
// quality messages, so that no upstream filter is asked to drop frames.

#include "filters/StreamControl/StreamControlFilter.h"

// {23D99603-6F76-4EFB-BFF1-4F24D62679A2}
inline constexpr CLSID CLSID_VXVideoStreamControlFilter{
    0x23D99603, 0x6F76, 0x4EFB, {0xBF, 0xF1, 0x4F, 0x24, 0xD6, 0x26, 0x79, 0xA2}};
inline constexpr const wchar_t* kVXVideoStreamControlFilterName = L"VX Video Stream Control Filter";

struct IVXVideoStreamControlInterface : IVXStreamControlInterface {
 protected:
  ~IVXVideoStreamControlInterface() = default;
};

class CVXVideoStreamControlFilter final
    : public CStreamControlFilter<CVXVideoStreamControlFilter, IVXVideoStreamControlInterface> {
 public:
  // RGB32, RGB24, YUY2 and UYVY video, whatever the format block.
  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
  // Quality messages stop here.
  HRESULT AlterQuality(const Quality& quality) override;
  // The input connection's frame duration, from a VideoInfo or VideoInfo2 format.
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin) override;
  // A disconnected input forgets its frame duration, so that a later
  // connection with a format without one does not check against it.
  HRESULT BreakConnect(PIN_DIRECTION direction) override;

 private:
  friend CStreamControlFilter;
  CVXVideoStreamControlFilter();
  ~CVXVideoStreamControlFilter() override = default;

  std::optional<REFERENCE_TIME> ExpectedDuration(IMediaSample* sample) override;

  REFERENCE_TIME frameDuration_ = 0;  // 0: unknown, the duration rule is off
};

// The library's factory template table.
extern const CFactoryTemplate kVideoStreamControlTemplates[1];
