#include "app/PreviewPanels.h"

#include <algorithm>
#include <span>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/WaitUntil.h"

namespace {

// One coordinate of a panel as a share of the preview area's width or
// height X: (Numerator x X) div Denominator, multiplying first. A centred
// extent is the start that centres a panel of X div Denominator:
// (X - X div Denominator) div 2.
struct TExtent {
  int32_t Numerator = 0;
  int32_t Denominator = 1;
  bool Centred = false;

  int32_t Of(int32_t size) const {
    const int32_t share = static_cast<int32_t>(int64_t{Numerator} * size / Denominator);
    return Centred ? (size - share) / 2 : share;
  }
};

struct TPanelSpec {
  TExtent Left, Top, Width, Height;
};

constexpr TExtent k0{0, 1};
constexpr TExtent kAll{1, 1};
constexpr TExtent kHalf{1, 2};
constexpr TExtent kCentreHalf{1, 2, true};
constexpr TExtent kThird{1, 3};
constexpr TExtent k2Thirds{2, 3};
constexpr TExtent kQuarter{1, 4};
constexpr TExtent k2Quarters{2, 4};
constexpr TExtent k3Quarters{3, 4};
constexpr TExtent kSixth{1, 6};
constexpr TExtent kEighth{1, 8};
constexpr TExtent k3Eighths{3, 8};
constexpr TExtent k5Eighths{5, 8};

// Panels shared by several layouts, and what each layout adds to them.
constexpr TPanelSpec kOne[] = {{k0, k0, kAll, kAll}};
constexpr TPanelSpec kTwo[] = {{k0, kCentreHalf, kHalf, kHalf}, {kHalf, kCentreHalf, kHalf, kHalf}};
constexpr TPanelSpec kThree[] = {
    {kCentreHalf, k0, kHalf, kHalf}, {k0, kHalf, kHalf, kHalf}, {kHalf, kHalf, kHalf, kHalf}};
constexpr TPanelSpec kFour[] = {
    {k0, k0, kHalf, kHalf}, {kHalf, k0, kHalf, kHalf}, {k0, kHalf, kHalf, kHalf}, {kHalf, kHalf, kHalf, kHalf}};
constexpr TPanelSpec kLargeAndFour[] = {{k0, k0, k2Thirds, k2Thirds},
                                        {k2Thirds, k0, kThird, kThird},
                                        {k2Thirds, kThird, kThird, kThird},
                                        {k0, k2Thirds, kThird, kThird},
                                        {kThird, k2Thirds, kThird, kThird}};
constexpr TPanelSpec kSixthOfSix[] = {{k2Thirds, k2Thirds, kThird, kThird}};
constexpr TPanelSpec kTwoRowsOfThree[] = {{k0, k0, kThird, kThird},         {kThird, k0, kThird, kThird},
                                          {k2Thirds, k0, kThird, kThird},   {k0, kThird, kThird, kThird},
                                          {kThird, kThird, kThird, kThird}, {k2Thirds, kThird, kThird, kThird}};
constexpr TPanelSpec kBottomOfSeven[] = {{kThird, k2Thirds, kThird, kThird}};
constexpr TPanelSpec kBottomOfEight[] = {{kSixth, k2Thirds, kThird, kThird}, {kHalf, k2Thirds, kThird, kThird}};
constexpr TPanelSpec kBottomOfNine[] = {
    {k0, k2Thirds, kThird, kThird}, {kThird, k2Thirds, kThird, kThird}, {k2Thirds, k2Thirds, kThird, kThird}};
constexpr TPanelSpec kTen[] = {{k0, k0, kQuarter, kQuarter},
                               {kQuarter, k0, kQuarter, kQuarter},
                               {kHalf, k0, kQuarter, kQuarter},
                               {k3Quarters, k0, kQuarter, kQuarter},
                               {k0, kQuarter, kHalf, kHalf},
                               {kHalf, kQuarter, kHalf, kHalf},
                               {k0, k3Quarters, kQuarter, kQuarter},
                               {kQuarter, k3Quarters, kQuarter, kQuarter},
                               {k2Quarters, k3Quarters, kQuarter, kQuarter},
                               {k3Quarters, k3Quarters, kQuarter, kQuarter}};
constexpr TPanelSpec kLargeCentre[] = {{k0, k0, kQuarter, kQuarter},
                                       {kQuarter, k0, kQuarter, kQuarter},
                                       {kHalf, k0, kQuarter, kQuarter},
                                       {k3Quarters, k0, kQuarter, kQuarter},
                                       {k0, kQuarter, kQuarter, kQuarter},
                                       {kQuarter, kQuarter, kHalf, kHalf},
                                       {k3Quarters, kQuarter, kQuarter, kQuarter},
                                       {k0, kHalf, kQuarter, kQuarter},
                                       {k3Quarters, kHalf, kQuarter, kQuarter}};
constexpr TPanelSpec kThreeRowsOfFour[] = {
    {k0, k0, kQuarter, kQuarter},          {kQuarter, k0, kQuarter, kQuarter},
    {kHalf, k0, kQuarter, kQuarter},       {k3Quarters, k0, kQuarter, kQuarter},
    {k0, kQuarter, kQuarter, kQuarter},    {kQuarter, kQuarter, kQuarter, kQuarter},
    {kHalf, kQuarter, kQuarter, kQuarter}, {k3Quarters, kQuarter, kQuarter, kQuarter},
    {k0, kHalf, kQuarter, kQuarter},       {kQuarter, kHalf, kQuarter, kQuarter},
    {kHalf, kHalf, kQuarter, kQuarter},    {k3Quarters, kHalf, kQuarter, kQuarter}};
constexpr TPanelSpec kBottomTwoQuarters[] = {{kQuarter, k3Quarters, kQuarter, kQuarter},
                                             {kHalf, k3Quarters, kQuarter, kQuarter}};
constexpr TPanelSpec kBottomThreeQuarters[] = {{kEighth, k3Quarters, kQuarter, kQuarter},
                                               {k3Eighths, k3Quarters, kQuarter, kQuarter},
                                               {k5Eighths, k3Quarters, kQuarter, kQuarter}};
constexpr TPanelSpec kBottomFourQuarters[] = {{k0, k3Quarters, kQuarter, kQuarter},
                                              {kQuarter, k3Quarters, kQuarter, kQuarter},
                                              {kHalf, k3Quarters, kQuarter, kQuarter},
                                              {k3Quarters, k3Quarters, kQuarter, kQuarter}};

struct TLayout {
  std::span<const TPanelSpec> Base;
  std::span<const TPanelSpec> Added;
};

// Layout n - 1 has n panels.
const TLayout kLayouts[] = {
    {kOne, {}},
    {kTwo, {}},
    {kThree, {}},
    {kFour, {}},
    {kLargeAndFour, {}},
    {kLargeAndFour, kSixthOfSix},
    {kTwoRowsOfThree, kBottomOfSeven},
    {kTwoRowsOfThree, kBottomOfEight},
    {kTwoRowsOfThree, kBottomOfNine},
    {kTen, {}},
    {kLargeCentre, kBottomTwoQuarters},
    {kLargeCentre, kBottomThreeQuarters},
    {kLargeCentre, kBottomFourQuarters},
    {kThreeRowsOfFour, kBottomTwoQuarters},
    {kThreeRowsOfFour, kBottomThreeQuarters},
    {kThreeRowsOfFour, kBottomFourQuarters},
};

TPanelRect PanelRect(const TPanelSpec& spec, int32_t width, int32_t height) {
  return {spec.Left.Of(width), spec.Top.Of(height), spec.Width.Of(width), spec.Height.Of(height)};
}

void WriteHandOffLine(const char* what) {
  OutputDebugLine(std::string("rqx: Error in TVantorixForm.ConstructPreviewWindowsThrd - ") + what);
}

}  // namespace

std::vector<TPanelRect> PreviewLayout(int32_t count, int32_t width, int32_t height) {
  std::vector<TPanelRect> panels;
  if (count < 1 || count > static_cast<int32_t>(std::size(kLayouts))) return panels;
  const TLayout& layout = kLayouts[count - 1];
  for (const auto& part : {layout.Base, layout.Added}) {
    for (const TPanelSpec& spec : part) panels.push_back(PanelRect(spec, width, height));
  }
  return panels;
}

TPreviewHandOff::TPreviewHandOff(std::chrono::milliseconds timeout) : timeout_(timeout) {}

TPreviewHandOff::~TPreviewHandOff() { ReleaseWindows(videoWindows_, kMaxWindows); }

HRESULT TPreviewHandOff::ConstructPreviewWindowsThrd(int32_t count, IVideoWindow** windows) {
  if (count < 0) {
    OutputDebugLine("rqx: Error in TVantorixForm.ConstructPreviewWindowsThrd call...");
    return E_FAIL;
  }
  const int32_t kept = std::min(count, kMaxWindows);
  for (int32_t i = 0; i < kMaxWindows; ++i) videoWindows_[i] = windows && i < kept ? windows[i] : nullptr;
  for (int32_t i = kept; windows && i < count; ++i) {
    WriteHandOffLine("cannot apply preview window.");
    if (windows[i]) windows[i]->Release();
  }
  if (kept == 0) return S_OK;
  if (!WaitUntilTaken(kept)) {
    ReleaseWindows(videoWindows_, kept);
    WriteHandOffLine("time out.");
    return E_FAIL;
  }
  return S_OK;
}

// Publishes the offer and waits for the user-interface side to take it. On
// time-out the offer is withdrawn, unless it is being taken at that moment:
// then the windows are copied out at once, and the word goes back to 0.
bool TPreviewHandOff::WaitUntilTaken(int32_t count) {
  previewRequest_.store(count);
  const auto taken = [this] { return previewRequest_.load() == 0; };
  if (WaitUntil(taken, timeout_)) return true;
  int32_t expected = count;
  if (previewRequest_.compare_exchange_strong(expected, 0)) return false;
  // Being taken over right now: the word goes back to 0 once the windows are copied out.
  WaitUntil(taken, TDeadline::Never());
  return true;
}

void TPreviewHandOff::ApplyWindows(TWindows& windows, int32_t count, const TPreviewPanelLookup& panelOf) {
  for (int32_t i = 0; i < count; ++i) {
    IVideoWindow* window = std::exchange(windows[i], nullptr);
    if (!window) continue;
    TPanelRect rect;
    HWND handle = nullptr;
    if (panelOf(i, rect, handle)) {
      window->put_WindowStyle(kWindowStyle);
      window->SetWindowPosition(0, 0, rect.Width, rect.Height);
      window->put_Owner(handle);
      window->put_Visible(-1);
    } else {
      WriteHandOffLine("cannot apply preview window.");
    }
    window->Release();
  }
}

void TPreviewHandOff::ReleaseWindows(TWindows& windows, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (IVideoWindow* window = std::exchange(windows[i], nullptr)) window->Release();
  }
}

// The windows are copied out before the word goes back to 0, so that the
// manager side may offer the next ones while these are being placed.
void TPreviewHandOff::ServeRequest(const std::function<HRESULT(int32_t count)>& construct,
                                   const TPreviewPanelLookup& panelOf) {
  int32_t request = previewRequest_.load();
  if (request <= 0 || !previewRequest_.compare_exchange_strong(request, kTakingOver)) return;
  TWindows taken{};
  std::copy_n(videoWindows_.begin(), request, taken.begin());
  std::fill_n(videoWindows_.begin(), request, nullptr);
  previewRequest_.store(0);
  if (FAILED(construct(request))) {
    OutputDebugLine("rqx: Error in TVantorixForm.tmBatchTimer cannot construct preview windows.");
  }
  ApplyWindows(taken, request, panelOf);
}
