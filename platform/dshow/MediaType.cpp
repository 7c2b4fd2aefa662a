/*
 * Manages what a media type owns, a malloc-family format block and a counted pUnk, and derives
 * GUIDs from names. Copies get their block through SetFormatBlock, which matches the free in
 * FreeMediaType. DeleteMediaType expects a record made with new, as CreateMediaType makes it.
 */
#include "platform/dshow/MediaType.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool IsFourCCSubtype(const GUID& subtype, uint32_t* code) {
  // Rebuilding the GUID from Data1 leaves only the fixed tail to compare; `code` stays untouched
  // on a mismatch.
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
  // The plain copy left both records pointing at one block; without this reset SetFormatBlock
  // would free the source's.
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
    // The failed copy has no block and took no reference on pUnk, so FreeMediaType here would
    // release the source's.
    delete type;
    return nullptr;
  }
  return type;
}

GUID NameBasedGuid(std::string_view name) {
  guint8 digest[20];
  gsize length = sizeof digest;
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(name.data()), static_cast<gssize>(name.size()));
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  GUID guid;
  // Most significant byte first: digest bytes 01 02 03 04 give 0x01020304.
  guid.Data1 = static_cast<uint32_t>(digest[0]) << 24 | static_cast<uint32_t>(digest[1]) << 16 |
               static_cast<uint32_t>(digest[2]) << 8 | digest[3];
  guid.Data2 = static_cast<uint16_t>(digest[4] << 8 | digest[5]);
  // Version 5 (name-based, SHA-1) and the standard variant.
  guid.Data3 = static_cast<uint16_t>((digest[6] << 8 | digest[7]) & 0x0FFF) | 0x5000;
  std::copy_n(digest + 8, 8, guid.Data4.begin());
  // The top two bits become binary 10: 0xFF turns into 0xBF.
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}
