/*
 * Decodes and writes a box that holds a major brand, a minor version and then four-byte brands up
 * to its end.
 */
#include "modules/movrex/QTftypAtom.h"

namespace {
constexpr TAtomCompleteness kftyp{"TQTftypAtom", 16, 0, "Incomplete ftyp atom. Atom path: ", true};
}  // namespace

TQTftypAtom::TQTftypAtom(TQTBaseAtom* parent) : TQTLeafAtom(parent, kftyp) {}

TFourCC TQTftypAtom::GetCompatible_BrandsEntry(int32_t index) const {
  const TFourCC* brand = EntryAt(CompatibleBrands, index);
  return brand == nullptr ? 0 : *brand;
}

void TQTftypAtom::TransferFields(TFieldIO& io) {
  io.Field(8, 4, MajorBrand);
  io.Field(12, 4, MinorVersion);
}

HRESULT TQTftypAtom::LoadFields(const TAtomReader& atom) {
  TQTLeafAtom::LoadFields(atom);
  // The size field counts the brands; only the whole ones present are read.
  const int64_t declared = Size < 16 ? 0 : (static_cast<int64_t>(Size) - 16) / 4;
  // With Size 24 but only 20 bytes present, declared is 2 and the buffer yields 1, so one brand is
  // read and the loop stays inside the buffer.
  const int64_t count = std::min(declared, atom.BytesFrom(16) / 4);
  CompatibleBrands.clear();
  for (int64_t i = 0; i < count; ++i) CompatibleBrands.push_back(atom.U32(16 + 4 * i));
  return S_OK;
}

HRESULT TQTftypAtom::SaveToMemory(uint8_t* block, int64_t length) {
  // The length follows the list as it stands now, not Size: three brands need 16 + 12 = 28 bytes.
  const auto needed = 16 + 4 * static_cast<int64_t>(CompatibleBrands.size());
  return SaveFields(block, length, needed, "insufficient memory.", [this](TFieldIO& io) {
    for (size_t i = 0; i < CompatibleBrands.size(); ++i) io.Field(16 + 4 * static_cast<int64_t>(i), 4, CompatibleBrands[i]);
  });
}
