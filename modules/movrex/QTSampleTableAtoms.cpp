/*
 * Binds each sample table atom to its completeness row and supplies the code that the shared table
 * template cannot. Most tables take their load from TQTTableAtom; stsz has its own because its
 * table is optional and starts at 20, and cslg is a fixed set of fields with no table. Only stco,
 * co64 and cslg define a save here.
 */
#include "modules/movrex/QTSampleTableAtoms.h"

namespace {

// clang-format off
constexpr TAtomCompleteness kstts{"TQTsttsAtom", 16, 215, "Incomplete stts atom. Atom path: ", true};
constexpr TAtomCompleteness kctts{"TQTcttsAtom", 16, 224, "Incomplete ctts atom. Atom path: ", true};
constexpr TAtomCompleteness kstss{"TQTstssAtom", 16, 215, "Incomplete stss atom. Atom path: ", true};
constexpr TAtomCompleteness kstsc{"TQTstscAtom", 16, 213, "Incomplete stsc atom. Atom path: ", true};
// 20 rather than 16, since stsz has a size word ahead of its count.
constexpr TAtomCompleteness kstsz{"TQTstszAtom", 20, 216, "Incomplete stsz atom. Atom path: ", true};
constexpr TAtomCompleteness kstco{"TQTstcoAtom", 16, 212, "Incomplete stco atom. Atom path: ", true};
constexpr TAtomCompleteness kco64{"TQTco64Atom", 16, 202, "Incomplete co64 atom. Atom path: ", true};
constexpr TAtomCompleteness kcslg{"TQTcslgAtom", 32, 0, "Incomplete cslg atom/box. Atom/Box path: ", false};
// clang-format on

}  // namespace

TQTsttsAtom::TQTsttsAtom(TQTBaseAtom* parent) : TQTTableAtom(parent, kstts) {}
TQTcttsAtom::TQTcttsAtom(TQTBaseAtom* parent) : TQTTableAtom(parent, kctts) {}
TQTstssAtom::TQTstssAtom(TQTBaseAtom* parent) : TQTTableAtom(parent, kstss) {}
TQTstscAtom::TQTstscAtom(TQTBaseAtom* parent) : TQTTableAtom(parent, kstsc) {}
TQTstcoAtom::TQTstcoAtom(TQTBaseAtom* parent) : TQTTableAtom(parent, kstco) {}
TQTco64Atom::TQTco64Atom(TQTBaseAtom* parent) : TQTTableAtom(parent, kco64) {}

// Makes the template's protected SaveTable public for this atom; two 4-byte offsets need 16 + 8 =
// 24 bytes.
HRESULT TQTstcoAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveTable(block, length); }

HRESULT TQTco64Atom::SaveToMemory(uint8_t* block, int64_t length) { return SaveTable(block, length); }

TQTstszAtom::TQTstszAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kstsz) {}

HRESULT TQTstszAtom::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  SampleSize = atom.U32(12);
  SampleCount = atom.U32(16);
  // A shared size means no table follows, so SampleCount is not checked against the block.
  if (SampleSize != 0) {
    SharedEntry.EntrySampleSize = SampleSize;
    return S_OK;
  }
  return ReadEntryList(atom, 20, SampleCount, Entries) ? S_OK : ReportIncomplete();
}

const TSampleSizeEntry* TQTstszAtom::GetSampleSizeEntry(int64_t index) const {
  // SampleCount is the limit in both forms. With SampleSize 512 and SampleCount 1000, index 999
  // gives the shared entry and index 1000 gives nullptr.
  if (index < 0 || static_cast<uint64_t>(index) >= SampleCount) return nullptr;
  return SampleSize != 0 ? &SharedEntry : EntryAt(Entries, index);
}

TQTcslgAtom::TQTcslgAtom(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kcslg) {}

void TQTcslgAtom::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  // Five 4-byte words after the full-box head, ending at 32 as in the kcslg row.
  io.Field(12, 4, CompositionToDTSShift);
  io.Field(16, 4, LeastDecodeToDisplayDelta);
  io.Field(20, 4, GreatestDecodeToDisplayDelta);
  io.Field(24, 4, CompositionStartTime);
  io.Field(28, 4, CompositionEndTime);
}

HRESULT TQTcslgAtom::SaveToMemory(uint8_t* block, int64_t length) { return SaveFixedFields(block, length); }
