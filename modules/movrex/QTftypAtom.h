/*
 * Keeps the brands of a file-type box in public fields that loading fills and SaveToMemory writes
 * back, so changes made in between reach the output.
 */
#pragma once
// The file-type box.

#include <vector>

#include "modules/movrex/QTBaseAtom.h"

class TQTftypAtom : public TQTLeafAtom {
 public:
  explicit TQTftypAtom(TQTBaseAtom* parent);
  HRESULT SaveToMemory(uint8_t* block, int64_t length) override;

  int32_t GetCompatible_BrandsCount() const { return static_cast<int32_t>(CompatibleBrands.size()); }
  // The brand at `index`, or 0 outside the list.
  TFourCC GetCompatible_BrandsEntry(int32_t index) const;
  // Empties only the list; MajorBrand and MinorVersion keep their values.
  void ClearList() { CompatibleBrands.clear(); }

  TFourCC MajorBrand = 0;
  uint32_t MinorVersion = 0;
  std::vector<TFourCC> CompatibleBrands;

 protected:
  HRESULT LoadFields(const TAtomReader& atom) override;
  void TransferFields(TFieldIO& io) override;
};
