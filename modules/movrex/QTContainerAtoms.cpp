/*
 * Turns a container's bytes into child atoms and appends them to the tree. Each container class
 * has a constant record with its report texts, rule numbers and a table of the child types it
 * creates objects for, and one shared loop does the walking for all of them. The loop decodes a
 * child header, picks a class from the table, loads the child and steps on by its size. A child
 * that is itself a container runs the same loop inside its load, so the tree is built depth first.
 * Tracks and media pick up values from children already loaded, which makes the order of atoms in
 * the file matter. Lists of boxes outside these containers go through a simpler walk that reports
 * nothing itself.
 */
#include "modules/movrex/QTContainerAtoms.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "modules/movrex/MP4CodecBoxes.h"
#include "modules/movrex/MP4FragmentBoxes.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "modules/movrex/QTMetadataAtoms.h"
#include "modules/movrex/QTSampleTableAtoms.h"
#include "modules/movrex/QTftypAtom.h"
#include "modules/movrex/QTstsdAtom.h"
#include "platform/GuardedCall.h"

namespace {

// The handler subtype is accepted and ignored, so that both makers have the same signature and can
// stand in one table.
template <class Atom>
std::unique_ptr<TQTBaseAtom> Make(TQTBaseAtom* parent, TFourCC) {
  return std::make_unique<Atom>(parent);
}

// For classes that need the handler subtype when they are constructed. In these tables it is
// passed along the chain minf, stbl, stsd.
template <class Atom>
std::unique_ptr<TQTBaseAtom> MakeForHandler(TQTBaseAtom* parent, TFourCC handlerSubtype) {
  return std::make_unique<Atom>(parent, handlerSubtype);
}

// The containment table: for each parent, the types it creates objects for.
constexpr TContainedAtom kTopLevel[] = {
    {FourCC("ftyp"), Make<TQTftypAtom>}, {FourCC("moov"), Make<TQTmoovAtom>}, {FourCC("moof"), Make<TMP4moofBox>},
    {FourCC("mfra"), Make<TMP4mfraBox>}, {FourCC("meta"), Make<TMP4metaBox>}, {FourCC("pdin"), Make<TMP4pdinBox>},
    {FourCC("pnot"), Make<TQTpnotAtom>},
};
// A type missing from a table is not an error: the child still enters the tree with its header
// values, but its content is not decoded.
constexpr TContainedAtom kInMoov[] = {
    {FourCC("mvhd"), Make<TQTmvhdAtom>}, {FourCC("trak"), Make<TQTtrakAtom>}, {FourCC("mvex"), Make<TMP4mvexBox>},
    {FourCC("meta"), Make<TMP4metaBox>}, {FourCC("ctab"), Make<TQTctabAtom>}, {FourCC("udta"), Make<TQTudtaAtom>},
};
constexpr TContainedAtom kInTrak[] = {
    {FourCC("tkhd"), Make<TQTtkhdAtom>}, {FourCC("mdia"), Make<TQTmdiaAtom>}, {FourCC("edts"), Make<TQTedtsAtom>},
    {FourCC("tref"), Make<TMP4trefBox>}, {FourCC("load"), Make<TQTloadAtom>}, {FourCC("tapt"), Make<TMP4taptBox>},
    {FourCC("udta"), Make<TQTudtaAtom>}, {FourCC("meta"), Make<TMP4metaBox>},
};
// The order of a table has no effect, since its types are unique. The order in the file does: minf
// receives the subtype known when it is created, so it depends on the hdlr before it.
constexpr TContainedAtom kInMdia[] = {
    {FourCC("mdhd"), Make<TQTmdhdAtom>},
    {FourCC("hdlr"), Make<TQThdlrAtom>},
    {FourCC("minf"), MakeForHandler<TQTminfAtom>},
};
// A handler atom may occur here as well as in mdia and uses the same class. The subtype passed on
// to stbl is the one this atom was constructed with.
constexpr TContainedAtom kInMinf[] = {
    {FourCC("vmhd"), Make<TQTvmhdAtom>}, {FourCC("smhd"), Make<TQTsmhdAtom>},
    {FourCC("hdlr"), Make<TQThdlrAtom>}, {FourCC("dinf"), Make<TQTdinfAtom>},
    {FourCC("stbl"), MakeForHandler<TQTstblAtom>}, {FourCC("nmhd"), Make<TMP4nmhdBox>},
    {FourCC("gmhd"), Make<TQTgmhdAtom>}, {FourCC("hmhd"), Make<TMP4hmhdBox>},
};
constexpr TContainedAtom kInStbl[] = {
    {FourCC("stsd"), MakeForHandler<TQTstsdAtom>}, {FourCC("stts"), Make<TQTsttsAtom>},
    {FourCC("ctts"), Make<TQTcttsAtom>},           {FourCC("stss"), Make<TQTstssAtom>},
    {FourCC("stsc"), Make<TQTstscAtom>},           {FourCC("stsz"), Make<TQTstszAtom>},
    {FourCC("stco"), Make<TQTstcoAtom>},           {FourCC("co64"), Make<TQTco64Atom>},
    {FourCC("cslg"), Make<TQTcslgAtom>},           {FourCC("sdtp"), Make<TMP4sdtpBox>},
};
constexpr TContainedAtom kInDinf[] = {{FourCC("dref"), Make<TQTdrefAtom>}};
constexpr TContainedAtom kInEdts[] = {{FourCC("elst"), Make<TQTelstAtom>}};
constexpr TContainedAtom kInUdta[] = {{FourCC("meta"), Make<TMP4metaBox>}};
constexpr TContainedAtom kInMeta[] = {
    {FourCC("hdlr"), Make<TQThdlrAtom>},
    {FourCC("dinf"), Make<TQTdinfAtom>},
    {FourCC("keys"), Make<TQTkeysAtom>},
    {FourCC("ilst"), Make<TQTilstAtom>},
};
// A class belongs to a type only within its parent: tmcd in this place is a container with a child
// table of its own.
constexpr TContainedAtom kInGmhd[] = {{FourCC("gmin"), Make<TQTgminAtom>}, {FourCC("tmcd"), Make<TQTtmcdXAtom>}};
constexpr TContainedAtom kInTmcdX[] = {{FourCC("tcmi"), Make<TQTtcmiAtom>}};
constexpr TContainedAtom kInTapt[] = {
    {FourCC("clef"), Make<TMP4clefBox>},
    {FourCC("prof"), Make<TMP4profBox>},
    {FourCC("enof"), Make<TMP4enofBox>},
};
constexpr TContainedAtom kInMvex[] = {{FourCC("mehd"), Make<TMP4mehdBox>}, {FourCC("trex"), Make<TMP4trexBox>}};
constexpr TContainedAtom kInMoof[] = {{FourCC("mfhd"), Make<TMP4mfhdBox>}, {FourCC("traf"), Make<TMP4trafBox>}};
// The sdtp entry is shared with stbl, as the same class reads it in both places.
constexpr TContainedAtom kInTraf[] = {
    {FourCC("tfhd"), Make<TMP4tfhdBox>},
    {FourCC("trun"), Make<TMP4trunBox>},
    {FourCC("sdtp"), Make<TMP4sdtpBox>},
};
constexpr TContainedAtom kInMfra[] = {{FourCC("tfra"), Make<TMP4tfraBox>}, {FourCC("mfro"), Make<TMP4mfroBox>}};
constexpr TContainedAtom kInSinf[] = {{FourCC("frma"), Make<TMP4frmaBox>}, {FourCC("schm"), Make<TMP4schmBox>}};

// These tables have no container record. They are handed out through the accessor functions below,
// for use with a walk such as WalkBoxes.
constexpr TContainedAtom kAfterSampleEntry[] = {
    {FourCC("avcC"), Make<TMP4avcCBox>}, {FourCC("uuid"), Make<TMP4uuidBox>}, {FourCC("wave"), Make<TMP4waveBox>},
    {FourCC("sinf"), Make<TMP4sinfBox>}, {FourCC("fiel"), Make<TMP4fielBox>}, {FourCC("clap"), Make<TMP4clapBox>},
    {FourCC("pasp"), Make<TMP4paspBox>}, {FourCC("colr"), Make<TMP4colrBox>}, {FourCC("esds"), Make<TMP4esdsBox>},
    {FourCC("btrt"), Make<TMP4btrtBox>},
};
constexpr TContainedAtom kInHintEntry[] = {
    {FourCC("tims"), Make<TMP4timsBox>},
    {FourCC("tsro"), Make<TMP4tsroBox>},
    {FourCC("snro"), Make<TMP4snroBox>},
};

// The precision gives at least eight hex digits, so 0x1A2B prints as 0x00001A2B, and positions
// beyond 32 bits print in full. These are format strings with exactly one 64-bit argument, and any
// replacement must keep that.
constexpr const char* kAtomZeroLength = "Atom with zero length found at 0x%.8" PRIX64 " .";
constexpr const char* kBoxZeroLength = "Box with zero length found at 0x%.8" PRIX64 " .";
constexpr const char* kIncompleteAtom = "incomplete atom.";

// Reports and texts of every container class; the walk ends silently when
// fewer than 4 bytes are left (5 in udta, whose list may close with four
// zero bytes).
#define MOVREX_CONTAINER(Name, Rule, Text, Text64, ZeroText, ZeroRule, Debug, Debug64, EndsBelow, Known, A9) \
  constexpr TContainerKind k##Name{#Name, Rule, Text, Text64, ZeroText, ZeroRule, Debug, Debug64, EndsBelow, Known, A9};

// clang-format off
MOVREX_CONTAINER(TQTmoovAtom, 208, "Incomplete moov atom. Atom path: ", "Incomplete moov atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInMoov, nullptr)
MOVREX_CONTAINER(TQTtrakAtom, 219, "Incomplete trak atom. Atom path: ", "Incomplete trak atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInTrak, nullptr)
MOVREX_CONTAINER(TQTmdiaAtom, 206, "Incomplete mdia atom. Atom path: ", "Incomplete mdia atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInMdia, nullptr)
MOVREX_CONTAINER(TQTminfAtom, 207, "Incomplete minf atom. Atom path: ", "Incomplete minf atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInMinf, nullptr)
MOVREX_CONTAINER(TQTstblAtom, 211, "Incomplete stbl atom. Atom path: ", "Incomplete stbl atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInStbl, nullptr)
MOVREX_CONTAINER(TQTdinfAtom, 203, "Incomplete dinf atom. Atom path: ", "Incomplete dinf atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInDinf, nullptr)
MOVREX_CONTAINER(TQTedtsAtom, 221, "Incomplete edts atom. Atom path: ", "Incomplete edts atom. Atom path: ", kAtomZeroLength, 730, kIncompleteAtom, kIncompleteAtom, 4, kInEdts, nullptr)
MOVREX_CONTAINER(TQTudtaAtom, 0, "Incomplete udta atom. Atom path: ", "Incomplete udta atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 5, kInUdta, Make<TQTudtatextAtom>)
MOVREX_CONTAINER(TMP4metaBox, 0, "Incomplete meta atom. Atom path: ", "Incomplete meta atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInMeta, nullptr)
MOVREX_CONTAINER(TQTilstAtom, 0, "Incomplete ilst atom. Atom path: ", "Incomplete ilst atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, {}, nullptr)
MOVREX_CONTAINER(TQTgmhdAtom, 0, "Incomplete gmhd atom. Atom path: ", "Incomplete gmhd atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInGmhd, nullptr)
MOVREX_CONTAINER(TQTtmcdXAtom, 0, "Incomplete tmcd atom/box. Atom/Box path: ", "Incomplete tmcd atom/box. Atom/Box path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInTmcdX, nullptr)
MOVREX_CONTAINER(TMP4taptBox, 0, "Incomplete tapt atom/box. Atom/Box path: ", "Incomplete tapt atom/box. Atom/Box path: ", kAtomZeroLength, 0, "incomplete box.", "incomplete atom/box.", 4, kInTapt, nullptr)
MOVREX_CONTAINER(TMP4mvexBox, 0, "Incomplete mvex atom. Atom path: ", "Incomplete mvex atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInMvex, nullptr)
MOVREX_CONTAINER(TMP4moofBox, 0, "Incomplete moof atom. Atom path: ", "Incomplete moof atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInMoof, nullptr)
MOVREX_CONTAINER(TMP4trafBox, 0, "Incomplete traf atom. Atom path: ", "Incomplete traf box. Box path: ", kBoxZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInTraf, nullptr)
MOVREX_CONTAINER(TMP4mfraBox, 0, "Incomplete mfra box. Box path: ", "Incomplete mfra box. Box path: ", kBoxZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, kInMfra, nullptr)
MOVREX_CONTAINER(TMP4sinfBox, 0, "Incomplete sinf atom/box. Atom/Box path: ", "Incomplete sinf atom/box. Atom/Box path: ", kAtomZeroLength, 0, nullptr, nullptr, 4, kInSinf, nullptr)
MOVREX_CONTAINER(TMP4waveBox, 0, "Incomplete wave atom. Atom path: ", "Incomplete wave atom. Atom path: ", kAtomZeroLength, 0, kIncompleteAtom, kIncompleteAtom, 4, {}, nullptr)
// clang-format on
#undef MOVREX_CONTAINER

}  // namespace

// The first matching entry wins. A null result means that the type is unknown here and is a normal
// outcome, which AddChildAt turns into a plain atom.
std::unique_ptr<TQTBaseAtom> CreateKnownAtom(std::span<const TContainedAtom> known, TQTBaseAtom* parent, TFourCC type,
                                             TFourCC handlerSubtype) {
  const auto found = std::find_if(known.begin(), known.end(), [type](const TContainedAtom& entry) { return entry.Type == type; });
  return found == known.end() ? nullptr : found->Create(parent, handlerSubtype);
}

std::span<const TContainedAtom> TopLevelAtoms() { return kTopLevel; }

std::span<const TContainedAtom> SampleEntryBoxes() { return kAfterSampleEntry; }

std::span<const TContainedAtom> HintEntryBoxes() { return kInHintEntry; }

std::unique_ptr<TQTBaseAtom> CreateTopLevelAtom(TQTBaseAtom* root, TFourCC type) {
  return CreateKnownAtom(kTopLevel, root, type, 0);
}

// Starts with the base header, because HeaderLength depends on Size and the children begin after
// it. Positions in the loop count from the start of this container's block, not from the start of
// the file. Damage among the children ends the walk but still returns S_OK, and the children read
// so far stay.
HRESULT TQTContainerAtom::LoadFromMemory(const uint8_t* block, int64_t length) {
  TQTBaseAtom::LoadFromMemory(block, length);
  return GuardedCall(kind_.ClassName, "LoadFromMemory", E_FAIL, [&] {
    const TAtomReader atom(block, length);
    int64_t position = FirstChildPosition(atom);
    while (!LoadCancelled()) {
      const int64_t left = atom.Length() - position;
      // A rest this small is treated as padding. Four zero bytes at the end of udta stop here
      // without a report, while in a container with the limit 4 they go on to the header decoder.
      if (left < kind_.EndsBelow) break;
      TAtomHeader header;
      const THeaderRead read = DecodeAtomHeader(atom, position, header);
      if (read != THeaderRead::Complete) {
        ReportIncompleteChild(read == THeaderRead::ExtendedSizeCut);
        break;
      }
      const int64_t size = header.Extent();
      // A child of size 0 would leave the position where it is and the loop would never end.
      // Together with the next check this makes every round advance by at least one header.
      if (size <= 0) {
        ReportZeroLengthChild();
        break;
      }
      // A child smaller than its own header cannot be walked past.
      if (size < header.HeaderLength) {
        ReportIncompleteChild(header.Size == 1);
        break;
      }
      // A child larger than the bytes left gets the bytes there are (a leaf
      // then reports itself incomplete) and is the last one.
      const TFourCC type = header.Type;
      std::unique_ptr<TQTBaseAtom> child = CreateKnownAtom(kind_.Known, this, type, ChildHandlerSubtype());
      // Tried only after the table has no match. The first character of a type is its top byte, so
      // 0xA96E616D shifted by 24 gives 0xA9. Only the udta record supplies a creator for such
      // items.
      if (child == nullptr && kind_.CreateA9Item != nullptr && type >> 24 == 0xA9) child = kind_.CreateA9Item(this, 0);
      // The child is already loaded and in the tree when ChildAdded sees it. With 40 bytes left
      // and a child that claims 80, the child is handed 40 and the walk ends on the next line.
      ChildAdded(AddChildAt(*this, std::move(child), atom, header, std::min(size, left)));
      if (size > left) break;
      position += size;
    }
    return S_OK;
  });
}

// Overridden where other bytes lie between the header and the first child.
int64_t TQTContainerAtom::FirstChildPosition(const TAtomReader&) const { return HeaderLength(); }

// Hook for containers that take a value from a finished child. Whatever it stores is available to
// the children created after it.
void TQTContainerAtom::ChildAdded(TQTBaseAtom&) {}

// The order of the steps matters: position and callbacks are set before loading, because a child
// may report while it loads and its path prints the Offset. The child is added last, since the
// parent reads its size and type at that moment. The result of loading is dropped on purpose of
// the tree: an atom that failed stays in it with what it read.
TQTBaseAtom& AddChildAt(TQTBaseAtom& parent, std::unique_ptr<TQTBaseAtom> child, const TAtomReader& atom,
                        const TAtomHeader& header, int64_t handed) {
  const bool known = child != nullptr;
  if (!known) child = std::make_unique<TQTBaseAtom>(&parent);
  // Every child's Offset is its position in the file, also where the
  // children do not begin right after the parent's header.
  child->Offset = parent.Offset + header.Position;
  parent.InstallCallbacks(*child);
  if (known) {
    child->LoadFromMemory(atom.Data() + header.Position, handed);
  } else {
    // An unknown atom is never loaded, so its three header fields are copied from the decoded
    // header. AtomSize needs them for the parent's running end.
    child->Size = header.Size;
    child->Type = header.Type;
    child->ExtendedSize = header.ExtendedSize;
  }
  // The reference is taken before the pointer is moved away. It stays valid when the list of
  // children grows, because the list holds pointers and the atoms themselves don't move.
  TQTBaseAtom& added = *child;
  parent.AddChildAtom(std::move(child));
  return added;
}

// Serves lists that follow other data inside an atom. `position` and `end` count from the start of
// the parent's block. Damage just ends the walk, and only the boxes themselves may report.
void WalkBoxes(TQTBaseAtom& parent, std::span<const TContainedAtom> known, const TAtomReader& atom, int64_t position,
               int64_t end) {
  // Only the bytes up to `end` are the walk's: a header cut there ends it.
  const TAtomReader walked(atom.Data(), std::min(end, atom.Length()));
  TAtomHeader header;
  while (position >= 0 && DecodeAtomHeader(walked, position, header) == THeaderRead::Complete) {
    // The 32-bit size: a size field of 1 ends the walk like any size below 8.
    const int64_t size = header.Size;
    if (size < 8) break;
    const int64_t left = walked.Length() - position;
    // The full reader is passed on, but the child is limited to the bytes before `end`: at
    // position 86 with the end at 150, a box that claims 100 gets 64 and is the last. The handler
    // subtype is 0 here, so tables used with this walk can't rely on it.
    AddChildAt(parent, CreateKnownAtom(known, &parent, header.Type, 0), atom, header, std::min(size, left));
    if (size > left) break;
    position += size;
  }
}

// The report names the container, not the child, because the path is built from this atom.
// Containers with rule 0 send their line under a number that has no row in kMovrexRules. A null
// reason, as in the sinf record, leaves out the debug line but not the report.
void TQTContainerAtom::ReportIncompleteChild(bool sixtyFourBitSize) {
  ReportWithPath(rtError, kind_.IncompleteRule, sixtyFourBitSize ? kind_.IncompleteText64 : kind_.IncompleteText);
  const char* reason = sixtyFourBitSize ? kind_.DebugReason64 : kind_.DebugReason;
  if (reason != nullptr) WriteErrorLine(std::string(kind_.ClassName) + ".LoadFromMemory", std::string(" - ") + reason);
}

void TQTContainerAtom::ReportZeroLengthChild() {
  // The longest text is 33 characters, up to 16 digits and a closing " .", so 51 characters plus
  // the terminator fit easily.
  char text[96];
  std::snprintf(text, sizeof text, kind_.ZeroLengthText, static_cast<uint64_t>(Offset));
  Report(kMovrexModuleID, rtError, text, kind_.ZeroLengthRule);
}

TQTmoovAtom::TQTmoovAtom(TQTBaseAtom* parent) : TQTContainerAtom(parent, kTQTmoovAtom) {}

TQTtrakAtom::TQTtrakAtom(TQTBaseAtom* parent) : TQTContainerAtom(parent, kTQTtrakAtom) {}

// The number is known only once the track header has been loaded. Lines reported before that show
// the initial value.
std::string TQTtrakAtom::GetAtomTypeString() const { return FourCCToText(Type) + "[" + std::to_string(TrackID) + "]"; }

void TQTtrakAtom::ChildAdded(TQTBaseAtom& child) {
  // The cast gives null for every other child. If a track has several headers, the last one loaded
  // sets the number.
  if (const auto* header = dynamic_cast<const TQTtkhdAtom*>(&child)) TrackID = header->TrackID;
}

TQTmdiaAtom::TQTmdiaAtom(TQTBaseAtom* parent) : TQTContainerAtom(parent, kTQTmdiaAtom) {}

void TQTmdiaAtom::ChildAdded(TQTBaseAtom& child) {
  // Must happen before minf is created, which is why it runs as each child is added and not after
  // the walk. A later handler replaces the subtype but doesn't reach a minf that already exists.
  if (const auto* handler = dynamic_cast<const TQThdlrAtom*>(&child)) HandlerSubtype = handler->ComponentSubtype;
}

TQTminfAtom::TQTminfAtom(TQTBaseAtom* parent, TFourCC handlerSubtype)
    : TQTContainerAtom(parent, kTQTminfAtom), HandlerSubtype(handlerSubtype) {}

TQTstblAtom::TQTstblAtom(TQTBaseAtom* parent, TFourCC handlerSubtype)
    : TQTContainerAtom(parent, kTQTstblAtom), HandlerSubtype(handlerSubtype) {}

TMP4metaBox::TMP4metaBox(TQTBaseAtom* parent) : TQTContainerAtom(parent, kTMP4metaBox) {}

int64_t TMP4metaBox::FirstChildPosition(const TAtomReader& atom) const {
  // The full-box form: version and flags 0, and the handler as first child.
  const bool fullBox = atom.Length() >= 20 && atom.U32(8) == 0 && atom.U32(16) == FourCC("hdlr");
  return fullBox ? 12 : HeaderLength();
}

// Pastes a k in front of the class name to find the record that MOVREX_CONTAINER defined above. A
// new plain container therefore needs an entry in both lists under exactly the same name.
#define MOVREX_PLAIN_CONTAINER(ClassName) \
  ClassName::ClassName(TQTBaseAtom* parent) : TQTContainerAtom(parent, k##ClassName) {}

MOVREX_PLAIN_CONTAINER(TQTdinfAtom)
MOVREX_PLAIN_CONTAINER(TQTedtsAtom)
MOVREX_PLAIN_CONTAINER(TQTudtaAtom)
MOVREX_PLAIN_CONTAINER(TQTilstAtom)
MOVREX_PLAIN_CONTAINER(TQTgmhdAtom)
MOVREX_PLAIN_CONTAINER(TQTtmcdXAtom)
MOVREX_PLAIN_CONTAINER(TMP4taptBox)
MOVREX_PLAIN_CONTAINER(TMP4mvexBox)
MOVREX_PLAIN_CONTAINER(TMP4moofBox)
MOVREX_PLAIN_CONTAINER(TMP4trafBox)
MOVREX_PLAIN_CONTAINER(TMP4mfraBox)
MOVREX_PLAIN_CONTAINER(TMP4sinfBox)
MOVREX_PLAIN_CONTAINER(TMP4waveBox)

#undef MOVREX_PLAIN_CONTAINER
