#pragma once
// Container atoms: atoms that hold nothing but other atoms. All of them share
// one walk over the atoms after their header; which class a child becomes is
// data (the containment table in QTContainerAtoms.cpp), not code per
// container. A type a container does not know becomes a plain TQTBaseAtom
// that keeps its header only.
//
// Walking a top-level atom builds its whole subtree:
//   TQTmoovAtom moov(&root);
//   moov.SetReportFunction(report, context);
//   moov.LoadFromMemory(block, length);
//   for (const TQTChildAtom& child : moov.Children) ... child.Atom->Type ...
//   dynamic_cast<TQTtrakAtom*>(child.Atom.get())

#include <cstdint>
#include <memory>
#include <span>

#include "modules/movrex/QTBaseAtom.h"

// Creates the child object of one type; `handlerSubtype` is the track's
// handler subtype for the classes that need it (minf, stbl, stsd).
using TAtomFactory = std::unique_ptr<TQTBaseAtom> (*)(TQTBaseAtom* parent, TFourCC handlerSubtype);

struct TContainedAtom {
  TFourCC Type;
  TAtomFactory Create;
};

// The object for an atom of `type` under `parent` as `known` lists it, or
// nullptr when `known` does not list the type (the atom then stays header
// only).
std::unique_ptr<TQTBaseAtom> CreateKnownAtom(std::span<const TContainedAtom> known, TQTBaseAtom* parent, TFourCC type,
                                             TFourCC handlerSubtype);

// The atoms the parser reads whole at the top level of a file (ftyp, moov,
// moof, mfra, meta, pdin, pnot).
std::span<const TContainedAtom> TopLevelAtoms();
// CreateKnownAtom over TopLevelAtoms(): nullptr for a type that stays header
// only (mdat, free, wide, skip and any other).
std::unique_ptr<TQTBaseAtom> CreateTopLevelAtom(TQTBaseAtom* root, TFourCC type);

// The boxes after a sample entry's fixed part, which the sample description
// makes its children (avcC, uuid, wave, sinf, fiel, clap, pasp, colr, esds,
// btrt).
std::span<const TContainedAtom> SampleEntryBoxes();
// The children a hint sample entry decodes (tims, tsro, snro).
std::span<const TContainedAtom> HintEntryBoxes();

// Adds the atom whose header is `header` (decoded from `atom`'s block) to
// `parent`: `child` (already created for a known type) is loaded from the
// `handed` bytes there, or, when it is nullptr, a plain header-only atom is
// added with the header's fields. The child's Offset is its position in the
// file. Returns the added child.
TQTBaseAtom& AddChildAt(TQTBaseAtom& parent, std::unique_ptr<TQTBaseAtom> child, const TAtomReader& atom,
                        const TAtomHeader& header, int64_t handed);

// The boxes with 32-bit sizes in [position, end) of `atom`'s block become
// children of `parent` (the sample description's and the hint entry's
// boxes). The walk ends at a size below 8 and after a box that runs past
// `end` (which gets the bytes there are).
void WalkBoxes(TQTBaseAtom& parent, std::span<const TContainedAtom> known, const TAtomReader& atom, int64_t position,
               int64_t end);

// Reports and texts of one container class, and the types it knows.
struct TContainerKind {
  const char* ClassName;
  int32_t IncompleteRule;
  const char* IncompleteText;    // the child's 8-byte header is cut
  const char* IncompleteText64;  // the child's 64-bit size is cut
  const char* ZeroLengthText;    // printf form, filled with the container's Offset
  int32_t ZeroLengthRule;
  const char* DebugReason;    // "rqx: Error in <class>.LoadFromMemory - <reason>"; nullptr: no line
  const char* DebugReason64;  // the same when the 64-bit size is cut
  int64_t EndsBelow;          // the walk ends silently with fewer bytes left than this
  std::span<const TContainedAtom> Known;
  TAtomFactory CreateA9Item;  // a child whose type begins with 0xA9, or nullptr
};

class TQTContainerAtom : public TQTBaseAtom {
 public:
  // Walks the children; S_OK whatever was found (a fault ends the walk with
  // one report), E_FAIL only when the walk itself fails.
  HRESULT LoadFromMemory(const uint8_t* block, int64_t length) override;
  const TContainerKind& Kind() const { return kind_; }

 protected:
  TQTContainerAtom(TQTBaseAtom* parent, const TContainerKind& kind) : TQTBaseAtom(parent), kind_(kind) {}
  // Where the first child begins, counted from the atom's first byte.
  virtual int64_t FirstChildPosition(const TAtomReader& atom) const;
  // The handler subtype handed to the children that take one.
  virtual TFourCC ChildHandlerSubtype() const { return 0; }
  // Called after each child is loaded and added.
  virtual void ChildAdded(TQTBaseAtom& child);

 private:
  void ReportIncompleteChild(bool sixtyFourBitSize);
  void ReportZeroLengthChild();

  const TContainerKind& kind_;
};

class TQTmoovAtom : public TQTContainerAtom {
 public:
  explicit TQTmoovAtom(TQTBaseAtom* parent);
};

class TQTtrakAtom : public TQTContainerAtom {
 public:
  explicit TQTtrakAtom(TQTBaseAtom* parent);
  // "trak[<TrackID>]", so every path below the track names it.
  std::string GetAtomTypeString() const override;
  uint32_t TrackID = 0;  // from the last tkhd child loaded so far

 protected:
  void ChildAdded(TQTBaseAtom& child) override;
};

class TQTmdiaAtom : public TQTContainerAtom {
 public:
  explicit TQTmdiaAtom(TQTBaseAtom* parent);
  TFourCC HandlerSubtype = 0;  // from the last hdlr child loaded so far

 protected:
  TFourCC ChildHandlerSubtype() const override { return HandlerSubtype; }
  void ChildAdded(TQTBaseAtom& child) override;
};

class TQTminfAtom : public TQTContainerAtom {
 public:
  TQTminfAtom(TQTBaseAtom* parent, TFourCC handlerSubtype);
  TFourCC HandlerSubtype;

 protected:
  TFourCC ChildHandlerSubtype() const override { return HandlerSubtype; }
};

class TQTstblAtom : public TQTContainerAtom {
 public:
  TQTstblAtom(TQTBaseAtom* parent, TFourCC handlerSubtype);
  TFourCC HandlerSubtype;

 protected:
  TFourCC ChildHandlerSubtype() const override { return HandlerSubtype; }
};

// The metadata box in its plain form (children after the header) and its
// full-box form (4 bytes of version and flags first).
class TMP4metaBox : public TQTContainerAtom {
 public:
  explicit TMP4metaBox(TQTBaseAtom* parent);

 protected:
  int64_t FirstChildPosition(const TAtomReader& atom) const override;
};

#define MOVREX_PLAIN_CONTAINER(ClassName)    \
  class ClassName : public TQTContainerAtom { \
   public:                                   \
    explicit ClassName(TQTBaseAtom* parent); \
  };

MOVREX_PLAIN_CONTAINER(TQTdinfAtom)
MOVREX_PLAIN_CONTAINER(TQTedtsAtom)
MOVREX_PLAIN_CONTAINER(TQTudtaAtom)
MOVREX_PLAIN_CONTAINER(TQTilstAtom)
MOVREX_PLAIN_CONTAINER(TQTgmhdAtom)
MOVREX_PLAIN_CONTAINER(TQTtmcdXAtom)  // the timecode atom inside gmhd
MOVREX_PLAIN_CONTAINER(TMP4taptBox)
MOVREX_PLAIN_CONTAINER(TMP4mvexBox)
MOVREX_PLAIN_CONTAINER(TMP4moofBox)
MOVREX_PLAIN_CONTAINER(TMP4trafBox)
MOVREX_PLAIN_CONTAINER(TMP4mfraBox)
MOVREX_PLAIN_CONTAINER(TMP4sinfBox)
MOVREX_PLAIN_CONTAINER(TMP4waveBox)

#undef MOVREX_PLAIN_CONTAINER
