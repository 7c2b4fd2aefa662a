// A filter library as a filter of this system is built: its template table,
// setup data and the four exports.

#include "TestFilterLibrary.h"

#include "platform/dshow/FilterLibrary.h"

namespace {

class CPassThroughFilter final : public CTransInPlaceFilter {
 public:
  CPassThroughFilter() : CTransInPlaceFilter(CLSID_TestPassThroughFilter) {}

  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override {
    if (!type) return E_INVALIDARG;
    return type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
  }
  HRESULT Transform(IMediaSample*) override { return S_OK; }

 private:
  CFilterLibraryLock libraryLock_;
};

IBaseFilter* CreatePassThrough(IUnknown*, HRESULT* result) {
  if (!result) return nullptr;
  return new CPassThroughFilter;
}

constexpr GUID kNull{};
const AMOVIESETUP_MEDIATYPE kVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", 0, 0, 0, 0, &kNull, L"", 1, kVideo},
    {L"Output", 0, 1, 0, 0, &kNull, L"", 1, kVideo},
};
const AMOVIESETUP_FILTER kSetup{&CLSID_TestPassThroughFilter, kTestPassThroughName, MERIT_UNLIKELY, 2, kPins};

const CFactoryTemplate kTemplates[] = {
    {kTestPassThroughName, &CLSID_TestPassThroughFilter, CreatePassThrough, nullptr, &kSetup},
};

}  // namespace

VX_DSHOW_FILTER_LIBRARY_EXPORTS(kTemplates)
