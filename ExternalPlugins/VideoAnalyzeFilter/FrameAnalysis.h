#pragma once
// The measurements behind black-frame and freeze-frame detection, on the luma
// (brightness) samples of one picture, and the run of frames that makes an
// event once it lasted long enough. No graph code: the filter feeds them.

#include <cstdint>
#include <optional>

#include "platform/dshow/MediaType.h"

// Where the luma samples of a picture lie in a sample's bytes.
struct TLumaLayout {
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;  // bytes from one row to the next
  int32_t step = 1;    // bytes from one luma sample to the next in a row
  int32_t offset = 0;  // byte of the first luma sample in a row

  // Bytes a sample must hold for every luma sample to be inside it.
  int64_t RequiredBytes() const;
};

// The layout of a raw video type with a luma plane first (I420, YV12, NV12)
// or packed 4:2:2 (YUY2, UYVY), with GStreamer's default row alignment of 4
// bytes; none for other types, which pass through unanalysed.
std::optional<TLumaLayout> LumaLayoutOf(const AM_MEDIA_TYPE& type);

// One picture's luma samples: the layout over bytes that hold them all.
class TLumaPicture {
 public:
  // None when `size` bytes cannot hold the picture the layout describes.
  static std::optional<TLumaPicture> Over(const TLumaLayout& layout, const uint8_t* data, int64_t size);

  double MeanLuma() const;
  // Percent of the samples brighter than `level`.
  double PercentAbove(uint32_t level) const;
  // Percent of the samples that differ from `other`'s (same layout) by more than `level`.
  double PercentChanged(const TLumaPicture& other, uint32_t level) const;

 private:
  TLumaPicture(const TLumaLayout& layout, const uint8_t* data) : layout_(layout), data_(data) {}
  template <class Visit>
  void ForEachSample(Visit visit) const;
  int64_t SampleCount() const { return int64_t{layout_.width} * layout_.height; }

  TLumaLayout layout_;
  const uint8_t* data_;
};

// Black: the mean luma is at most `level` and at most `percent` percent of
// the samples are brighter than `level` (a dark picture with a bright title
// is not black).
bool IsBlackPicture(const TLumaPicture& picture, uint32_t level, double percent);
// Frozen: at most `percent` percent of the samples changed by more than
// `level` since the previous picture.
bool IsRepeatedPicture(const TLumaPicture& previous, const TLumaPicture& current, uint32_t level, double percent);

struct TTimeSpan {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
};

// Successive frames that meet a condition; a run is reported when it ends
// and lasted at least the minimum time (both ends in 100-ns running time).
class TDetectionRun {
 public:
  explicit TDetectionRun(REFERENCE_TIME minimumTime) : minimumTime_(minimumTime) {}

  // A frame ending at `end` that is (`inRun`) or is not part of a run; a run
  // that begins here begins at `start`. Answers the run this frame ended.
  std::optional<TTimeSpan> Frame(bool inRun, REFERENCE_TIME start, REFERENCE_TIME end);
  // The end of the stream ends a run too.
  std::optional<TTimeSpan> Finish();
  // Forgets a run without reporting it (the stream started again).
  void Reset() { open_.reset(); }

 private:
  const REFERENCE_TIME minimumTime_;
  std::optional<TTimeSpan> open_;
};
