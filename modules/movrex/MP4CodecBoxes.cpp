/*
 * Turns the codec, picture, protection and hint boxes of a sample entry from raw bytes into plain
 * fields. A box with a fixed layout lists its fields once in TransferFields, and that one list
 * serves reading and, where the class offers SaveToMemory, writing. A box whose layout depends on
 * its content overrides LoadFields; avcC and esds move a position through the bytes and test each
 * further step with Fits before reading. Offsets count from the start of the box, so content
 * begins at 8, or at 12 in a full box, after version and flags.
 */
#include "modules/movrex/MP4CodecBoxes.h"

#include <algorithm>

#include "modules/movrex/QTContainerAtoms.h"

namespace {

// clang-format off
constexpr TAtomCompleteness kavcC{"TMP4avcCBox", 14, 0, "Incomplete avcC box. Box path: ", false};
constexpr TAtomCompleteness kesds{"TMP4esdsBox", 18, 0, "Incomplete esds box. Box path: ", false};
// From this row down, the number after the class name equals the end of the last field that the
// box's code reads at a fixed offset: 18 for colr (2 bytes at 16), 40 for clap (4 bytes at 36), 24
// for rtp (4 bytes at 20). A field added to such a box moves that end, and the number has to move
// with it.
constexpr TAtomCompleteness kcolr{"TMP4colrBox", 18, 0, "Incomplete colr box. Box path: ", false};
constexpr TAtomCompleteness kfiel{"TMP4fielBox", 10, 0, "Incomplete fiel box. Box path: ", false};
constexpr TAtomCompleteness kpasp{"TMP4paspBox", 16, 0, "Incomplete pasp box. Box path: ", false};
constexpr TAtomCompleteness kclap{"TMP4clapBox", 40, 0, "Incomplete clap box. Box path: ", false};
constexpr TAtomCompleteness kbtrt{"TMP4btrtBox", 20, 0, "Incomplete btrt box. Box path: ", false};
constexpr TAtomCompleteness kuuid{"TMP4uuidBox", 24, 0, "Incomplete uuid atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness kfrma{"TMP4frmaBox", 12, 0, "Incomplete frma box. Box path: ", false};
constexpr TAtomCompleteness kschm{"TMP4schmBox", 20, 0, "Incomplete schm atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness krtp{"TMP4rtp_Box", 24, 0, "Incomplete rtp atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness ktims{"TMP4timsBox", 12, 0, "Incomplete tims atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness ktsro{"TMP4tsroBox", 12, 0, "Incomplete tsro atom/box. Atom/Box path: ", false};
constexpr TAtomCompleteness ksnro{"TMP4snroBox", 12, 0, "Incomplete snro atom/box. Atom/Box path: ", false};
// clang-format on

constexpr int32_t kMaxSizeBytes = 4;  // of a descriptor's expandable size

}  // namespace

TMP4avcCBox::TMP4avcCBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kavcC) {}

void TMP4avcCBox::ClearLists() {
  SequenceParameters.clear();
  PictureParameters.clear();
}

// `position` is moved past each set that was read whole. On failure it stays at the set that did
// not fit, and the sets before it remain in `sets`. A set of length 25 at 14 takes 2 + 25 bytes,
// so the next one starts at 41.
bool TMP4avcCBox::ReadParameterSets(const TAtomReader& atom, int64_t& position, uint32_t count,
                                    std::vector<TParameterSet>& sets) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!atom.Fits(position, 2)) return false;
    const auto length = static_cast<uint16_t>(atom.U16(position));
    // The length comes from the file, so it is tested before the bytes are copied. A length of 0
    // passes and gives an empty set.
    if (!atom.Fits(position + 2, length)) return false;
    const uint8_t* data = atom.Data() + position + 2;
    sets.push_back({length, std::vector<uint8_t>(data, data + length)});
    position += 2 + length;
  }
  return true;
}

HRESULT TMP4avcCBox::LoadFields(const TAtomReader& atom) {
  // The sets are appended, so without this a second load would add to those of the first.
  ClearLists();
  // Bytes 8 to 13 are read without a Fits test; the 14 bytes named in kavcC cover them.
  ConfigurationVersion = atom.U8(8);
  AVCProfileIndication = atom.U8(9);
  ProfileCompatibility = atom.U8(10);
  AVCLevelIndication = atom.U8(11);
  // Bytes 12 and 13 each hold two values. 0xFF in byte 12 gives Reserved1 63 and
  // LengthSizeMinusOne 3, which means 4-byte lengths; 0xE1 in byte 13 gives Reserved2 7 and one
  // sequence parameter set.
  Reserved1 = atom.U8(12) >> 2;
  LengthSizeMinusOne = atom.U8(12) & 0x3;
  Reserved2 = atom.U8(13) >> 5;
  NumOfSequenceParameterSets = atom.U8(13) & 0x1F;
  int64_t position = 14;
  if (!ReadParameterSets(atom, position, NumOfSequenceParameterSets, SequenceParameters)) return ReportIncomplete();
  // A configuration that ends after its sequence parameter sets has no
  // picture parameter sets.
  if (!atom.Fits(position, 1)) return S_OK;
  NumOfPictureParameterSets = atom.U8(position);
  ++position;
  // Bytes after the last picture parameter set are not looked at.
  return ReadParameterSets(atom, position, NumOfPictureParameterSets, PictureParameters) ? S_OK : ReportIncomplete();
}

TMP4esdsBox::TMP4esdsBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kesds) {}

HRESULT TMP4esdsBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  DescriptorTag = static_cast<uint8_t>(atom.U8(12));
  // The descriptor's size: 1 to 4 bytes, bit 7 set while another follows.
  int64_t position = 13;
  // The size value itself is not kept; the loop only finds where it ends. The bytes 80 80 80 22
  // move the position from 13 to 17, the single byte 22 to 14. It stops after the fourth byte even
  // when that one has bit 7 set.
  for (int32_t i = 0; i < kMaxSizeBytes; ++i) {
    if (!atom.Fits(position, 1)) return ReportIncomplete();
    const bool more = (atom.U8(position++) & 0x80) != 0;
    if (!more) break;
  }
  if (!atom.Fits(position, 3)) return ReportIncomplete();
  ES_ID = static_cast<uint16_t>(atom.U16(position));
  const uint32_t flags = atom.U8(position + 2);
  position += 3;
  // The shift binds tighter than the mask. A flags byte of 0x85 gives StreamDependenceFlag 1, the
  // other two flags 0 and StreamPriority 5.
  StreamDependenceFlag = flags >> 7 & 1;
  URLFlag = flags >> 6 & 1;
  OCRStreamFlag = flags >> 5 & 1;
  StreamPriority = flags & 0x1F;
  // The optional parts have no fixed offset: each starts where the one before it ended, so their
  // order here must stay the order in the box.
  if (StreamDependenceFlag != 0) {
    if (!atom.Fits(position, 2)) return ReportIncomplete();
    DependsOn_ES_ID = static_cast<uint16_t>(atom.U16(position));
    position += 2;
  }
  if (URLFlag != 0) {
    if (!atom.Fits(position, 1)) return ReportIncomplete();
    URLLength = static_cast<uint8_t>(atom.U8(position++));
    if (!atom.Fits(position, URLLength)) return ReportIncomplete();
    URL.assign(reinterpret_cast<const char*>(atom.Data()) + position, URLLength);
    position += URLLength;
  }
  if (OCRStreamFlag != 0) {
    if (!atom.Fits(position, 2)) return ReportIncomplete();
    OCR_ES_ID = static_cast<uint16_t>(atom.U16(position));
  }
  return S_OK;
}

TMP4colrBox::TMP4colrBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kcolr) {}

void TMP4colrBox::TransferFields(TFieldIO& io) {
  io.Field(8, 4, ColorParameterType);
  io.Field(12, 2, PrimariesIndex);
  io.Field(14, 2, TransferFunctionIndex);
  io.Field(16, 2, MatrixIndex);
}

TMP4fielBox::TMP4fielBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kfiel) {}

void TMP4fielBox::TransferFields(TFieldIO& io) {
  io.Field(8, 1, FieldCount);
  io.Field(9, 1, FieldOrdering);
}

TMP4paspBox::TMP4paspBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kpasp) {}

void TMP4paspBox::TransferFields(TFieldIO& io) {
  io.Field(8, 4, HorizontalSpacing);
  io.Field(12, 4, VerticalSpacing);
}

TMP4clapBox::TMP4clapBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kclap) {}

void TMP4clapBox::TransferFields(TFieldIO& io) {
  uint32_t* fields[] = {&CleanApertureWidthN, &CleanApertureWidthD, &CleanApertureHeightN, &CleanApertureHeightD,
                        &HorizOffN,           &HorizOffD,           &VertOffN,             &VertOffD};
  // The table's order is the order in the box: entry i lies at 8 + 4 * i, so VertOffD is at 36.
  for (int64_t i = 0; i < 8; ++i) io.Field(8 + 4 * i, 4, *fields[i]);
}

TMP4btrtBox::TMP4btrtBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kbtrt) {}

void TMP4btrtBox::TransferFields(TFieldIO& io) {
  io.Field(8, 4, BufferSizeDB);
  io.Field(12, 4, MaxBitrate);
  io.Field(16, 4, AvgBitrate);
}

TMP4uuidBox::TMP4uuidBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kuuid) {}

void TMP4uuidBox::TransferFields(TFieldIO& io) { io.Bytes(8, ExtendedType); }

TMP4frmaBox::TMP4frmaBox(TQTBaseAtom* parent) : TQTLeafAtom(parent, kfrma) {}

void TMP4frmaBox::TransferFields(TFieldIO& io) { io.Field(8, 4, UnprotectedDataFormat); }

TMP4schmBox::TMP4schmBox(TQTBaseAtom* parent) : TQTFullBoxAtom(parent, kschm) {}

void TMP4schmBox::TransferFields(TFieldIO& io) {
  TQTFullBoxAtom::TransferFields(io);
  io.Field(12, 4, SchemeType);
  io.Field(16, 4, SchemeVersion);
}

HRESULT TMP4schmBox::LoadFields(const TAtomReader& atom) {
  TQTFullBoxAtom::LoadFields(atom);
  SchemeURI.clear();
  // Without this flag the box carries no URI, and the cleared string stays empty.
  if ((Flags & 0x000001) == 0) return S_OK;
  // The URI runs to the end of the box as its size field counts it, within
  // the bytes handed.
  const int64_t end = std::min<int64_t>(Size == 1 ? 0 : Size, atom.Length());
  // A size field of 52 with 52 bytes handed gives 32 bytes of URI. A size of 1 counts as 0 above,
  // so the difference is negative and the clamp makes it 0. The bytes are taken as stored, so a
  // closing zero byte becomes part of the string.
  const int64_t count = std::clamp<int64_t>(end - 20, 0, kMaxURI);
  SchemeURI.assign(reinterpret_cast<const char*>(atom.Data()) + 20, static_cast<size_t>(count));
  return S_OK;
}

TMP4rtp_Box::TMP4rtp_Box(TQTBaseAtom* parent) : TQTLeafAtom(parent, krtp) {}

void TMP4rtp_Box::TransferFields(TFieldIO& io) {
  // The entry's own header is read as fields too, hence the offsets from 0. Bytes 8 to 13 are
  // skipped.
  io.Field(0, 4, EntrySize);
  io.Field(4, 4, EntryType);
  io.Field(14, 2, DataReferenceIndex);
  io.Field(16, 2, HintTrackVersion);
  io.Field(18, 2, HighestCompatibleVersion);
  io.Field(20, 4, MaxPacketSize);
}

HRESULT TMP4rtp_Box::LoadFields(const TAtomReader& atom) {
  TQTLeafAtom::LoadFields(atom);
  // The child boxes start right after the fixed part, which ends at 24.
  WalkBoxes(*this, HintEntryBoxes(), atom, 24, atom.Length());
  return S_OK;
}

// These three differ only in their completeness row and in the member that Value() returns; the
// shared base class does the transfer.
TMP4timsBox::TMP4timsBox(TQTBaseAtom* parent) : TMP4HintValueBox(parent, ktims) {}
TMP4tsroBox::TMP4tsroBox(TQTBaseAtom* parent) : TMP4HintValueBox(parent, ktsro) {}
TMP4snroBox::TMP4snroBox(TQTBaseAtom* parent) : TMP4HintValueBox(parent, ksnro) {}
