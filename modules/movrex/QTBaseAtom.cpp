/*
 * Implements the tree node every atom is built on, and the load and save steps shared by the leaf
 * classes. An atom takes its parent and file position at construction, gets its callbacks, is
 * loaded, and only then is added to the parent, which from then on owns it. Each addition moves
 * the parent's running end, from which the next child's position is taken. Reports build their
 * path by climbing the parent pointers, so they already work during loading. Leaves run a fixed
 * sequence of header, length check and fields, and one field description serves both directions.
 */
#include "modules/movrex/QTBaseAtom.h"

#include <cinttypes>
#include <cstdio>

#include "platform/GuardedCall.h"

namespace {

// Sizes come from the file: a sum of them wraps rather than overflow.
int64_t WrappingSum(int64_t a, int64_t b) {
  // Signed overflow is undefined in C++, unsigned arithmetic wraps, so the sum is made unsigned
  // and converted back.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

// The new atom isn't among the parent's children yet, so the running end is exactly its start.
// Under a root holding one 32-byte atom the next one gets Offset 32, and its own first child gets
// 40.
TQTBaseAtom::TQTBaseAtom(TQTBaseAtom* parent)
    : Parent(parent), Offset(parent != nullptr ? parent->NextChildOffset() : 0) {}

TQTBaseAtom::~TQTBaseAtom() { ClearChildAtoms(); }

HRESULT TQTBaseAtom::AssignAtom(const TQTBaseAtom& source, TQTBaseAtom* newParent) {
  // Children carry positions worked out from the old place, and these would be wrong after the
  // move.
  if (!Children.empty()) {
    WriteErrorLine("TQTBaseAtom.AssignAtom", " - child atoms must be empty.");
    return E_FAIL;
  }
  Size = source.Size;
  Type = source.Type;
  ExtendedSize = source.ExtendedSize;
  Offset = source.Offset;
  Parent = newParent;
  // Replaces the Offset just copied by the place after the new parent's present children. The atom
  // isn't added to that parent here.
  return CalculateAtomOffset();
}

HRESULT TQTBaseAtom::LoadFromMemory(const uint8_t* block, int64_t length) {
  return GuardedCall("TQTBaseAtom", "LoadFromMemory", E_FAIL, [&] {
    const TAtomReader atom(block, length);
    // Size and type come before everything else because the report and the progress text below
    // both print a path that starts from Type.
    Size = atom.U32(0);
    Type = atom.U32(4);
    ExtendedSize = 0;
    // With fewer than 16 bytes the 64-bit size is not there to read; it
    // stays 0 and the short atom reports itself where its class checks.
    if (Size == 1 && atom.Fits(8, 8)) {
      ExtendedSize = static_cast<int64_t>(atom.U64(8));
      if (ExtendedSize == 0) {
        ReportWithPath(rtError, 201, "Invalid base atom/box extended size = 0. Atom/Box path: ");
        WriteErrorLine("TQTBaseAtom.LoadFromMemory", " - invalid atom extended size.");
      }
    }
    if (ProgressCallback != nullptr) {
      const std::string text = "Loading " + FourCCToText(Type) + " atom/box : " + GetAtomPathString();
      ProgressCallback(ProgressContext, text.c_str());
    }
    return S_OK;
  });
}

HRESULT TQTBaseAtom::SaveToMemory(uint8_t* block, int64_t length) {
  return GuardedCall("TQTBaseAtom", "SaveToMemory", E_FAIL, [&] {
    // Size must be set before saving, as it decides whether 8 or 16 bytes are needed.
    if (block == nullptr || length < HeaderLength()) return E_FAIL;
    WriteBigEndian(block, 4, Size);
    WriteBigEndian(block + 4, 4, Type);
    if (Size == 1) {
      // The 64-bit size goes out as two 32-bit halves, the high one first, which keeps the whole
      // field big-endian.
      WriteBigEndian(block + 8, 4, static_cast<uint32_t>(static_cast<uint64_t>(ExtendedSize) >> 32));
      WriteBigEndian(block + 12, 4, static_cast<uint32_t>(ExtendedSize));
    }
    return S_OK;
  });
}

std::string TQTBaseAtom::GetAtomTypeString() const { return FourCCToText(Type); }

HRESULT TQTBaseAtom::AddChildAtom(std::unique_ptr<TQTBaseAtom> child) {
  return GuardedCall("TQTBaseAtom", "AddChildAtom", E_FAIL, [&] {
    if (child == nullptr) return E_FAIL;
    child->Parent = this;
    childrenExtent_ = WrappingSum(childrenExtent_, child->AtomSize());
    // The text is made before the child is moved into the entry. It uses the plain type, so a
    // number that a track adds to its own text doesn't end up here.
    std::string typeText = FourCCToText(child->Type);
    Children.push_back({std::move(typeText), std::move(child)});
    return S_OK;
  });
}

HRESULT TQTBaseAtom::ClearChildAtoms() {
  // Destroys the whole subtree, so pointers obtained from FindAtom are dead afterwards. The
  // running end must go back to 0 with it, or the next child would be placed behind atoms that no
  // longer exist.
  Children.clear();
  childrenExtent_ = 0;
  return S_OK;
}

int64_t TQTBaseAtom::HeaderLength() const { return Size == 1 ? 16 : 8; }

// The parser's root has no header: its children are at their file positions.
int64_t TQTBaseAtom::ChildrenStart() const { return WrappingSum(Offset, Parent == nullptr ? 0 : HeaderLength()); }

int64_t TQTBaseAtom::NextChildOffset() const { return WrappingSum(ChildrenStart(), childrenExtent_); }

// Counts every child the parent has at this moment, so it gives the right position only for an
// atom that isn't in that list yet. With the parent at 32, an 8-byte header and one child of 108
// bytes the result is 148.
HRESULT TQTBaseAtom::CalculateAtomOffset() {
  if (Parent == nullptr) {
    Offset = 0;
    return S_OK;
  }
  int64_t position = Parent->ChildrenStart();
  for (const TQTChildAtom& sibling : Parent->Children) position = WrappingSum(position, sibling.Atom->AtomSize());
  Offset = position;
  return S_OK;
}

TQTBaseAtom* TQTBaseAtom::FindAtom(TFourCC type) const {
  for (const TQTChildAtom& child : Children) {
    if (child.Atom->Type == type) return child.Atom.get();
  }
  return nullptr;
}

bool TQTBaseAtom::FindAtom(TFourCC type, TQTBaseAtom*& atom) const {
  atom = FindAtom(type);
  return atom != nullptr;
}

int32_t TQTBaseAtom::GetAtomIndex() const {
  if (Parent == nullptr) return -1;
  for (size_t i = 0; i < Parent->Children.size(); ++i) {
    if (Parent->Children[i].Atom.get() == this) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string TQTBaseAtom::GetAtomPathString() const {
  return GuardedCall("TQTBaseAtom", "GetAtomPathString", std::string(), [&] {
    std::string path = GetAtomTypeString();
    // The climb ends at the first ancestor of type 0, which is how the root stays out of the text.
    // The virtual type text is used so that a track shows its number.
    for (const TQTBaseAtom* ancestor = Parent; ancestor != nullptr && ancestor->Type != 0; ancestor = ancestor->Parent) {
      path = ancestor->GetAtomTypeString() + "-" + path;
    }
    if (Offset != 0) {
      char offset[40];
      std::snprintf(offset, sizeof offset, " (Offset: 0x%016" PRIX64 ")", static_cast<uint64_t>(Offset));
      path += offset;
    }
    return path;
  });
}

HRESULT TQTBaseAtom::SetReportFunction(TReportFunction function, void* context) {
  ReportCallback = function;
  ReportContext = context;
  return S_OK;
}

HRESULT TQTBaseAtom::SetProgressFunction(TProgressFunction function, void* context) {
  ProgressCallback = function;
  ProgressContext = context;
  return S_OK;
}

HRESULT CallReportFunction(TReportFunction function, void* context, int32_t moduleID, int32_t reportType,
                           const char* msg, int32_t ruleID) {
  // The callback runs unguarded here. When it throws during a load, the exception reaches the
  // GuardedCall around that load.
  if (function == nullptr) return E_FAIL;
  return function(context, moduleID, reportType, msg, ruleID);
}

HRESULT TQTBaseAtom::Report(int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID) {
  return CallReportFunction(ReportCallback, ReportContext, moduleID, reportType, msg, ruleID);
}

// Has to run before the child is loaded: without the callbacks its report lines would be lost, and
// without the cancel request its own walk would not stop.
void TQTBaseAtom::InstallCallbacks(TQTBaseAtom& child) const {
  child.SetReportFunction(ReportCallback, ReportContext);
  child.SetProgressFunction(ProgressCallback, ProgressContext);
  child.CancelRequest = CancelRequest;
}

void TQTBaseAtom::ReportWithPath(int32_t reportType, int32_t ruleID, const std::string& text) {
  const std::string line = text + GetAtomPathString();
  Report(kMovrexModuleID, reportType, line.c_str(), ruleID);
}

void TFieldIO::Bytes(int64_t pos, std::span<uint8_t> bytes) {
  const auto count = static_cast<int64_t>(bytes.size());
  // A run that doesn't fit is skipped whole, never cut, and the caller's bytes keep their earlier
  // values.
  if (!reader_.Fits(pos, count)) return;
  if (loading_) {
    reader_.CopyBytes(pos, count, bytes);
  } else {
    std::copy(bytes.begin(), bytes.end(), block_ + pos);
  }
}

// Fills the field from its last byte backwards: 0x1234 in 4 bytes becomes 00 00 12 34. Bits above
// the width are dropped, so the 3-byte flags lose anything above 24 bits.
void TFieldIO::Write(int64_t pos, int32_t width, uint64_t value) {
  if (!reader_.Fits(pos, width)) return;
  for (int32_t i = width - 1; i >= 0; --i) {
    block_[pos + i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// The header is read even when the block is too short for the class, because the incomplete report
// needs the type for its path. The check compares the bytes actually handed over, not the size the
// header claims.
HRESULT TQTLeafAtom::LoadFromMemory(const uint8_t* block, int64_t length) {
  TQTBaseAtom::LoadFromMemory(block, length);
  return GuardedCall(completeness_.ClassName, "LoadFromMemory", E_FAIL, [&] {
    const TAtomReader atom(block, length);
    const HRESULT complete = CheckLength(atom);
    return FAILED(complete) ? complete : LoadFields(atom);
  });
}

HRESULT TQTLeafAtom::CheckLength(const TAtomReader& atom) {
  return atom.Length() < completeness_.MinimumLength ? ReportIncomplete() : S_OK;
}

HRESULT TQTLeafAtom::LoadFields(const TAtomReader& atom) {
  TFieldIO io = TFieldIO::ForLoad(atom.Data(), atom.Length());
  TransferFields(io);
  return S_OK;
}

void TQTLeafAtom::TransferFields(TFieldIO&) {}

HRESULT TQTLeafAtom::ReportIncomplete() {
  if (completeness_.WritesDebugLine) WriteErrorLine(std::string(completeness_.ClassName) + ".LoadFromMemory", " - invalid atom.");
  ReportWithPath(rtError, completeness_.RuleID, completeness_.Text);
  return E_FAIL;
}

HRESULT TQTLeafAtom::WriteSaveFailure(const char* reason) const {
  WriteErrorLine(std::string(completeness_.ClassName) + ".SaveToMemory", std::string(" - ") + reason);
  return E_FAIL;
}
