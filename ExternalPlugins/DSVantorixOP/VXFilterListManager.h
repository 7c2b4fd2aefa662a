#pragma once
// The client's filter preferences: one ordered list of filter class IDs per
// filter type. Lists start empty (the graph then chooses), hold at most
// 32 entries, allow repeats, and live in memory only.

#include <array>
#include <cstdint>
#include <vector>

#include "ExternalPlugins/DSVantorixOP/FilterTypes.h"
#include "platform/HResult.h"

class CVXFilterListManager {
 public:
  using FilterList = std::vector<CLSID>;
  static constexpr size_t kMaxFilters = 32;
  static constexpr size_t kListCount = 29;

  // The list of `filterType`; E_FAIL for a code outside the table.
  HRESULT GetList(uint32_t filterType, const FilterList** list) const;

  HRESULT FLGetFiltersCount(uint32_t filterType, uint32_t* count) const;
  HRESULT FLGetFilterGUID(uint32_t filterType, uint32_t index, GUID* guid) const;
  HRESULT FLAddFilter(uint32_t filterType, const GUID& guid);
  HRESULT FLDeleteFilter(uint32_t filterType, uint32_t index);

 private:
  FilterList* ListOf(uint32_t filterType, const char* method);
  const FilterList* ListOf(uint32_t filterType, const char* method) const;

  std::array<FilterList, kListCount> lists_;
};
