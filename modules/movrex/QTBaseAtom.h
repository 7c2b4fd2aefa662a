#pragma once
// The atom object model of the QuickTime/MP4 module. Every atom (box) read
// from a file becomes a TQTBaseAtom or an object of one of its subclasses;
// containers own their children, so the parser's root owns the whole tree.
// Loading never throws: an atom that finds itself short or malformed
// reports one line through its report callback and keeps what it read.
//
// Every read goes through a TAtomReader bounded by the length the atom was
// handed; sizes and offsets are signed 64-bit.

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "modules/frame/ValidationSettings.h"
#include "modules/movrex/QTUtils.h"
#include "platform/GuardedCall.h"
#include "platform/HResult.h"

// Module ID of every report line of the atoms.
inline constexpr int32_t kMovrexModuleID = midMovrex;

// An optional observer of loading; the module never installs one.
using TProgressFunction = void (*)(void* context, const char* msg);

class TQTBaseAtom;

// `function`'s result for the line, or E_FAIL (nothing reported) without one.
HRESULT CallReportFunction(TReportFunction function, void* context, int32_t moduleID, int32_t reportType,
                           const char* msg, int32_t ruleID);

// One entry of an atom's children: the type text at the time it was added
// ("trak", not "trak[1]") and the owned child.
struct TQTChildAtom {
  std::string TypeText;
  std::unique_ptr<TQTBaseAtom> Atom;
};

class TQTBaseAtom {
 public:
  // Stores `parent` (not owned) and computes Offset; the creator adds the
  // atom to the parent's children once it is loaded.
  explicit TQTBaseAtom(TQTBaseAtom* parent);
  virtual ~TQTBaseAtom();
  TQTBaseAtom(const TQTBaseAtom&) = delete;
  TQTBaseAtom& operator=(const TQTBaseAtom&) = delete;

  // Copies the header fields of `source`, moves the atom under `newParent`
  // and recomputes Offset. Refused (E_FAIL) when the atom has children.
  virtual HRESULT AssignAtom(const TQTBaseAtom& source, TQTBaseAtom* newParent);
  // Reads the header from a block that begins with it; `length` is the
  // number of bytes the atom may use.
  virtual HRESULT LoadFromMemory(const uint8_t* block, int64_t length);
  // Writes the header back (size, type, and the 64-bit size when Size is 1).
  virtual HRESULT SaveToMemory(uint8_t* block, int64_t length);
  // FourCCToText of Type; a track adds its track number.
  virtual std::string GetAtomTypeString() const;

  // Makes this atom the child's parent and appends it; the child's size moves
  // the running end on which the next child is placed.
  HRESULT AddChildAtom(std::unique_ptr<TQTBaseAtom> child);
  HRESULT ClearChildAtoms();
  // Offset := the parent's Offset + the parent's header length (none for the
  // root, the atom without a parent) + the sizes of the children already in
  // the parent; 0 without a parent. It adds up every sibling: the
  // constructor takes the same value from the parent's running end instead.
  HRESULT CalculateAtomOffset();
  // Where a child created now begins: the start of the children plus the
  // sizes of those already added, kept as they are added.
  int64_t NextChildOffset() const;
  // The first child of that type, or nullptr.
  TQTBaseAtom* FindAtom(TFourCC type) const;
  bool FindAtom(TFourCC type, TQTBaseAtom*& atom) const;
  // This atom's position among its parent's children; -1 without a parent.
  int32_t GetAtomIndex() const;
  // "moov-trak[1]-mdia-hdlr (Offset: 0x00000000000012A4)"; no offset part at
  // position 0; the root is never shown.
  std::string GetAtomPathString() const;
  HRESULT SetReportFunction(TReportFunction function, void* context);
  HRESULT SetProgressFunction(TProgressFunction function, void* context);
  // E_FAIL (and nothing reported) without a report callback.
  HRESULT Report(int32_t moduleID, int32_t reportType, const char* msg, int32_t ruleID);

  // The header's length: 16 when the size field is 1, else 8. Children that
  // follow the header begin here.
  int64_t HeaderLength() const;
  // Where the children begin: right after the header, or at Offset for the
  // root, which has no header.
  int64_t ChildrenStart() const;
  // The atom's extent as its header gives it: ExtendedSize when Size is 1,
  // else Size.
  int64_t AtomSize() const { return Size == 1 ? ExtendedSize : static_cast<int64_t>(Size); }
  // Hands this atom's report and progress callbacks and its cancel request
  // to `child`.
  void InstallCallbacks(TQTBaseAtom& child) const;
  // True once the load this atom belongs to has been given up: a walk over
  // children stops at the next child.
  bool LoadCancelled() const { return CancelRequest.stop_requested(); }

  uint32_t Size = 0;  // 1: the 64-bit size follows the type
  TFourCC Type = 0;
  int64_t ExtendedSize = 0;
  TQTBaseAtom* Parent = nullptr;
  std::vector<TQTChildAtom> Children;
  TReportFunction ReportCallback = nullptr;
  void* ReportContext = nullptr;
  TProgressFunction ProgressCallback = nullptr;
  void* ProgressContext = nullptr;
  std::stop_token CancelRequest;  // the load's request to give up; none by default
  int64_t Offset = 0;  // absolute position of the first byte in the file

 protected:
  // An Error line of this module: `text` followed by the path text.
  void ReportWithPath(int32_t reportType, int32_t ruleID, const std::string& text);

 private:
  int64_t childrenExtent_ = 0;  // the sizes of Children added up
};

// What a leaf class reports when it is handed fewer bytes than its fixed
// part needs.
struct TAtomCompleteness {
  const char* ClassName;
  int64_t MinimumLength;
  int32_t RuleID;
  const char* Text;  // followed by the path text
  bool WritesDebugLine;  // "rqx: Error in <class>.LoadFromMemory - invalid atom."
};

// Moves fields between an atom's block and the object: one description of a
// class's fields serves both loading and saving. Fields that do not lie
// wholly inside the block are neither read nor written.
class TFieldIO {
 public:
  static TFieldIO ForLoad(const uint8_t* block, int64_t length) { return TFieldIO(const_cast<uint8_t*>(block), length, true); }
  static TFieldIO ForSave(uint8_t* block, int64_t length) { return TFieldIO(block, length, false); }

  bool Loading() const { return loading_; }
  const TAtomReader& Reader() const { return reader_; }

  // A big-endian unsigned field of `width` bytes at `pos`.
  template <class T>
  void Field(int64_t pos, int32_t width, T& value) {
    if (loading_) {
      if (reader_.Fits(pos, width)) value = static_cast<T>(reader_.Unsigned(pos, width));
    } else {
      Write(pos, width, static_cast<uint64_t>(value));
    }
  }
  // A run of bytes kept as stored.
  void Bytes(int64_t pos, std::span<uint8_t> bytes);

 private:
  TFieldIO(uint8_t* block, int64_t length, bool loading) : block_(block), reader_(block, length), loading_(loading) {}
  void Write(int64_t pos, int32_t width, uint64_t value);

  uint8_t* block_;
  TAtomReader reader_;
  bool loading_;
};

// The leaf contract: the header, then the length check against the class's
// minimum (one report and E_FAIL when short), then the fields. Every step
// runs inside the class's failure boundary.
class TQTLeafAtom : public TQTBaseAtom {
 public:
  HRESULT LoadFromMemory(const uint8_t* block, int64_t length) override;
  const TAtomCompleteness& Completeness() const { return completeness_; }

 protected:
  TQTLeafAtom(TQTBaseAtom* parent, const TAtomCompleteness& completeness)
      : TQTBaseAtom(parent), completeness_(completeness) {}

  // S_OK when the block holds the class's minimum, else the incomplete
  // report and E_FAIL.
  virtual HRESULT CheckLength(const TAtomReader& atom);
  // Decodes the fields once the minimum length is there. The default moves
  // the fixed fields of TransferFields.
  virtual HRESULT LoadFields(const TAtomReader& atom);
  // The class's fixed fields at their offsets; loading and saving both use it.
  virtual void TransferFields(TFieldIO& io);
  // The class's incomplete report (and debug line), then E_FAIL.
  HRESULT ReportIncomplete();
  // SaveToMemory of a class: refuses a block below `needed` bytes with the
  // debug line "<class>.SaveToMemory - <reason>", else writes the header and
  // the fixed fields, then `more` (entry lists).
  template <class More>
  HRESULT SaveFields(uint8_t* block, int64_t length, int64_t needed, const char* reason, More&& more);
  // The same for a class without entries, whose fixed fields need `needed`
  // bytes (the class's minimum unless given).
  HRESULT SaveFixedFields(uint8_t* block, int64_t length, int64_t needed = -1) {
    return SaveFields(block, length, needed < 0 ? completeness_.MinimumLength : needed, "invalid memory block size.",
                      [](TFieldIO&) {});
  }

 private:
  HRESULT WriteSaveFailure(const char* reason) const;
  const TAtomCompleteness& completeness_;
};

// A leaf that begins as a full box: the version byte at 8 and the 24 flag
// bits at 9. Subclasses move their own fields after these.
class TQTFullBoxAtom : public TQTLeafAtom {
 public:
  uint8_t Version = 0;
  uint32_t Flags = 0;

 protected:
  using TQTLeafAtom::TQTLeafAtom;
  void TransferFields(TFieldIO& io) override {
    io.Field(8, 1, Version);
    io.Field(9, 3, Flags);
  }
};

template <class More>
HRESULT TQTLeafAtom::SaveFields(uint8_t* block, int64_t length, int64_t needed, const char* reason, More&& more) {
  return GuardedCall(completeness_.ClassName, "SaveToMemory", E_FAIL, [&] {
    if (block == nullptr || length < needed) return WriteSaveFailure(reason);
    const HRESULT header = TQTBaseAtom::SaveToMemory(block, length);
    if (FAILED(header)) return header;
    TFieldIO io = TFieldIO::ForSave(block, length);
    TransferFields(io);
    more(io);
    return S_OK;
  });
}

// Entry lists: a vector of plain records per atom, never an object per
// entry. An entry record has `static constexpr int64_t kBytes` and
// `void Transfer(TFieldIO& io, int64_t pos)` for its fields at `pos`.

// Reads `count` entries from `first`; false, and the list left empty, when
// they do not all lie inside the block (so no count allocates beyond the
// bytes present).
template <class Entry>
bool ReadEntryList(const TAtomReader& atom, int64_t first, uint64_t count, std::vector<Entry>& entries) {
  entries.clear();
  if (!atom.Fits(first, 0) || count > static_cast<uint64_t>(atom.BytesFrom(first) / Entry::kBytes)) return false;
  entries.reserve(count);
  TFieldIO io = TFieldIO::ForLoad(atom.Data(), atom.Length());
  for (uint64_t i = 0; i < count; ++i) {
    Entry entry{};
    entry.Transfer(io, first + static_cast<int64_t>(i) * Entry::kBytes);
    entries.push_back(entry);
  }
  return true;
}

template <class Entry>
void WriteEntryList(TFieldIO& io, int64_t first, const std::vector<Entry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry entry = entries[i];
    entry.Transfer(io, first + static_cast<int64_t>(i) * Entry::kBytes);
  }
}

// Entry `index` of `entries`, or nullptr when out of range.
template <class Entry>
const Entry* EntryAt(const std::vector<Entry>& entries, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < entries.size() ? &entries[static_cast<size_t>(index)] : nullptr;
}
