/*
 * Each enumerator owns its list and walks it with next_, which stays between zero and the list's
 * size, so changes to the graph do not disturb a walk under way. What Next hands out belongs to
 * the caller: a counted reference or a separate media type.
 */
#pragma once
// Enumerators over a snapshot taken when they are made: of pins, of filters
// and of media types.

#include <vector>

#include "platform/dshow/DShow.h"

// IEnumPins and IEnumFilters: the same walk over references.
template <class EnumInterface, class Item>
class TReferenceEnumerator final : public TComObject<EnumInterface> {
 public:
  explicit TReferenceEnumerator(std::vector<ComPtr<Item>> items) : items_(std::move(items)) {}

  // With three items left, Next(5) writes three, leaves the other slots untouched and returns
  // S_FALSE. `fetched` may be null for a single item, where the result alone tells whether it
  // came.
  HRESULT Next(uint32_t count, Item** out, uint32_t* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    uint32_t given = 0;
    while (given < count && next_ < items_.size()) out[given++] = ComPtr<Item>(items_[next_++]).Detach();
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    // Landing exactly on the end still succeeds: of three items with next_ at 1, Skip(2) gives
    // S_OK, while Skip(3) stops at 3 with S_FALSE.
    next_ += count;
    if (next_ <= items_.size()) return S_OK;
    next_ = items_.size();
    return S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<Item>> items_;
  size_t next_ = 0;
};

class CMediaTypeEnumerator final : public TComObject<IEnumMediaTypes> {
 public:
  // Takes over the format blocks of `types`.
  explicit CMediaTypeEnumerator(std::vector<AM_MEDIA_TYPE> types) : types_(std::move(types)) {}
  ~CMediaTypeEnumerator() override {
    // Frees the list's own format blocks only; the media types Next created are the caller's to
    // free.
    for (AM_MEDIA_TYPE& type : types_) FreeMediaType(type);
  }

  HRESULT Next(uint32_t count, AM_MEDIA_TYPE** out, uint32_t* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    uint32_t given = 0;
    while (given < count && next_ < types_.size()) out[given++] = CreateMediaType(&types_[next_++]);
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    next_ += count;
    if (next_ <= types_.size()) return S_OK;
    next_ = types_.size();
    return S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<AM_MEDIA_TYPE> types_;
  size_t next_ = 0;
};
