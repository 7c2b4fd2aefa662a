#include "ExternalPlugins/DSVantorixOP/VXFilterListManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/DebugOutput.h"

namespace {

// The storage index of a list code, or -1 for a code outside the table.
int ListIndex(uint32_t filterType) {
  const auto table = FilterTypeTable();
  const auto row = std::ranges::find(table, filterType, &FilterTypeRow::code);
  return row == table.end() ? -1 : static_cast<int>(row - table.begin());
}

}  // namespace

const CVXFilterListManager::FilterList* CVXFilterListManager::ListOf(uint32_t filterType, const char* method) const {
  const int index = ListIndex(filterType);
  if (index < 0) {
    if (method) {
      OutputDebugLine(std::string("rqx: Error in CVXFilterListManager::") + method + " - unknown filter type.");
    }
    return nullptr;
  }
  return &lists_[static_cast<size_t>(index)];
}

CVXFilterListManager::FilterList* CVXFilterListManager::ListOf(uint32_t filterType, const char* method) {
  return const_cast<FilterList*>(std::as_const(*this).ListOf(filterType, method));
}

HRESULT CVXFilterListManager::GetList(uint32_t filterType, const FilterList** list) const {
  *list = ListOf(filterType, nullptr);
  return *list ? S_OK : E_FAIL;
}

HRESULT CVXFilterListManager::FLGetFiltersCount(uint32_t filterType, uint32_t* count) const {
  const FilterList* list = ListOf(filterType, "FLGetFiltersCount");
  if (!list) return E_FAIL;
  *count = static_cast<uint32_t>(list->size());
  return S_OK;
}

HRESULT CVXFilterListManager::FLGetFilterGUID(uint32_t filterType, uint32_t index, GUID* guid) const {
  const FilterList* list = ListOf(filterType, "FLGetFilterGUID");
  if (!list || index >= list->size()) return E_FAIL;
  *guid = (*list)[index];
  return S_OK;
}

HRESULT CVXFilterListManager::FLAddFilter(uint32_t filterType, const GUID& guid) {
  FilterList* list = ListOf(filterType, "FLAddFilter");
  if (!list || list->size() >= kMaxFilters) return E_FAIL;
  list->push_back(guid);
  return S_OK;
}

HRESULT CVXFilterListManager::FLDeleteFilter(uint32_t filterType, uint32_t index) {
  FilterList* list = ListOf(filterType, "FLDeleteFilter");
  if (!list || index >= list->size()) return E_FAIL;
  list->erase(list->begin() + index);
  return S_OK;
}
