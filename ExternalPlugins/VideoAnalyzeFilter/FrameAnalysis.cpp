#include "ExternalPlugins/VideoAnalyzeFilter/FrameAnalysis.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

int64_t RoundUpTo4(int64_t value) { return (value + 3) / 4 * 4; }

// Raw video types whose luma samples this filter can find: bytes per luma
// sample in a row and the first luma byte.
struct LumaRow {
  GUID subtype;
  int32_t step;
  int32_t offset;
};
constexpr std::array kLumaRows{
    LumaRow{MEDIASUBTYPE_I420, 1, 0}, LumaRow{MEDIASUBTYPE_YV12, 1, 0}, LumaRow{MEDIASUBTYPE_NV12, 1, 0},
    LumaRow{MEDIASUBTYPE_YUY2, 2, 0}, LumaRow{MEDIASUBTYPE_UYVY, 2, 1},
};

}  // namespace

int64_t TLumaLayout::RequiredBytes() const {
  if (height <= 0) return 0;
  return stride * (height - 1) + offset + int64_t{step} * (width - 1) + 1;
}

std::optional<TLumaLayout> LumaLayoutOf(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
      type.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return std::nullopt;
  }
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  const int32_t width = info.bmiHeader.biWidth;
  const int32_t height = std::abs(info.bmiHeader.biHeight);
  if (width <= 0 || height <= 0) return std::nullopt;
  for (const LumaRow& row : kLumaRows) {
    if (row.subtype != type.subtype) continue;
    return TLumaLayout{width, height, RoundUpTo4(int64_t{width} * row.step), row.step, row.offset};
  }
  return std::nullopt;
}

std::optional<TLumaPicture> TLumaPicture::Over(const TLumaLayout& layout, const uint8_t* data, int64_t size) {
  if (!data || layout.width <= 0 || layout.height <= 0 || layout.step <= 0 || layout.offset < 0 ||
      layout.stride < int64_t{layout.step} * (layout.width - 1) + layout.offset + 1 || size < layout.RequiredBytes()) {
    return std::nullopt;
  }
  return TLumaPicture(layout, data);
}

template <class Visit>
void TLumaPicture::ForEachSample(Visit visit) const {
  for (int64_t row = 0; row < layout_.height; ++row) {
    const int64_t rowStart = row * layout_.stride + layout_.offset;
    for (int64_t column = 0; column < layout_.width; ++column) visit(rowStart + column * layout_.step);
  }
}

double TLumaPicture::MeanLuma() const {
  int64_t sum = 0;
  ForEachSample([&](int64_t at) { sum += data_[at]; });
  return static_cast<double>(sum) / static_cast<double>(SampleCount());
}

double TLumaPicture::PercentAbove(uint32_t level) const {
  int64_t above = 0;
  ForEachSample([&](int64_t at) { above += data_[at] > level; });
  return 100.0 * static_cast<double>(above) / static_cast<double>(SampleCount());
}

double TLumaPicture::PercentChanged(const TLumaPicture& other, uint32_t level) const {
  int64_t changed = 0;
  ForEachSample([&](int64_t at) {
    changed += static_cast<uint32_t>(std::abs(int{data_[at]} - int{other.data_[at]})) > level;
  });
  return 100.0 * static_cast<double>(changed) / static_cast<double>(SampleCount());
}

bool IsBlackPicture(const TLumaPicture& picture, uint32_t level, double percent) {
  return picture.MeanLuma() <= level && picture.PercentAbove(level) <= percent;
}

bool IsRepeatedPicture(const TLumaPicture& previous, const TLumaPicture& current, uint32_t level, double percent) {
  return current.PercentChanged(previous, level) <= percent;
}

std::optional<TTimeSpan> TDetectionRun::Frame(bool inRun, REFERENCE_TIME start, REFERENCE_TIME end) {
  if (!inRun) return Finish();
  if (!open_) open_ = TTimeSpan{start, end};
  open_->end = end;
  return std::nullopt;
}

std::optional<TTimeSpan> TDetectionRun::Finish() {
  std::optional<TTimeSpan> closed = std::exchange(open_, std::nullopt);
  if (closed && closed->end - closed->start >= minimumTime_) return closed;
  return std::nullopt;
}
