#include "platform/dshow/MediaType.h"

#include <cstdlib>
#include <cstring>

bool IsFourCCSubtype(const GUID& subtype, uint32_t* code) {
  if (subtype != FourCCSubtype(subtype.Data1)) return false;
  if (code) *code = subtype.Data1;
  return true;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
  std::free(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  type.formattype = GUID_NULL;
  if (IUnknown* unknown = std::exchange(type.pUnk, nullptr)) unknown->Release();
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  delete type;
}

uint8_t* SetFormatBlock(AM_MEDIA_TYPE& type, const GUID& formatType, uint32_t size) {
  std::free(type.pbFormat);
  type.pbFormat = size ? static_cast<uint8_t*>(std::calloc(1, size)) : nullptr;
  type.cbFormat = type.pbFormat ? size : 0;
  type.formattype = formatType;
  return type.pbFormat;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source->cbFormat && source->pbFormat) {
    if (!SetFormatBlock(*target, source->formattype, source->cbFormat)) return static_cast<HRESULT>(0x8007000Eu);
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* type = new AM_MEDIA_TYPE;
  if (source && FAILED(CopyMediaType(type, source))) {
    delete type;
    return nullptr;
  }
  return type;
}
