/*
 * Recognises QuickTime files and loads their top-level atoms into a tree under RootAtom, reporting
 * faults and media details through the callback. LoadFile reads one header at a time; each atom is
 * then read whole or kept as header only, and the walk moves on by its extent. The last complete
 * moov walk is remembered in lastMovie_, which ReportMediaInformation goes through once the file
 * walk is over. UnloadFile clears the shared state and runs before each load and on destruction.
 */
#include "modules/movrex/QuickTimeParser.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "common/ValidationUtils.h"
#include "modules/movrex/QTContainerAtoms.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "modules/movrex/QTstsdAtom.h"
#include "platform/GuardedCall.h"

namespace {

// Bounds the search of IsQT, so a long run of other atoms gives a negative answer.
constexpr int32_t kIsQTMaxAtoms = 31;
// An atom too large to be read is a fault of its size field.
constexpr int32_t kTooLargeRule = 201;

// `position` + `extent`, or nothing when the sum leaves the signed 64-bit range.
bool CheckedEnd(int64_t position, int64_t extent, int64_t& end) {
  return !__builtin_add_overflow(position, extent, &end);
}

}  // namespace

// Sixteen bytes hold the 32-bit size, the type and a 64-bit size. Near the end of the file fewer
// are read, and passing the real count lets the decoder tell where the header was cut. The decoder
// works at offset 0 of the buffer, so the file position is filled in afterwards.
THeaderRead ReadAtomHeader(const TBinaryFile& file, int64_t position, TAtomHeader& header) {
  uint8_t bytes[16];
  const int64_t read = file.ReadAt(position, bytes, sizeof bytes);
  const THeaderRead result = DecodeAtomHeader(TAtomReader(bytes, read), 0, header);
  header.Position = position;
  return result;
}

bool IsQT(const std::string& fileName) {
  bool recognised = false;
  // The returns inside leave only the lambda, so each early exit keeps `recognised` false unless a
  // moov or mdat was met.
  GuardedCall("", "IsQT", [&] {
    TBinaryFile file;
    if (!file.Open(fileName, TFileMode::OpenRead)) return;
    const int64_t fileSize = file.Size();
    int64_t position = 0;
    for (int32_t atom = 0; atom < kIsQTMaxAtoms; ++atom) {
      // No wait before the first atom; a full search of 31 atoms pauses 30 times.
      if (atom > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      TAtomHeader header;
      if (ReadAtomHeader(file, position, header) != THeaderRead::Complete) return;
      if (header.Type == FourCC("moov") || header.Type == FourCC("mdat")) {
        recognised = true;
        return;
      }
      // A negative 64-bit size counts as absent: the 32-bit size (1) steps on.
      const int64_t extent = header.ExtendedSize >= 0 ? header.Extent() : header.Size;
      int64_t next = 0;
      // An atom may end exactly at the file's end, where the next header read then stops the
      // search. A step of 0 would read the same header again, and the atom limit ends that.
      if (!CheckedEnd(position, extent, next) || next > fileSize) return;
      position = next;
    }
  });
  return recognised;
}

TQuickTimeParser::~TQuickTimeParser() { UnloadFile(); }

HRESULT TQuickTimeParser::SetReportFunction(TReportFunction function, void* context) {
  reportTarget_.Set(function, context);
  return S_OK;
}

HRESULT TQuickTimeParser::Report(int32_t moduleID, int32_t reportType, const std::string& text, int32_t ruleID) const {
  return reportTarget_.Report(moduleID, reportType, text, ruleID);
}

HRESULT TQuickTimeParser::UnloadFile() {
  return GuardedCall("TQuickTimeParser", "UnloadFile", E_FAIL, [&] {
    // Points into the tree that RootAtom owns, so it is cleared before the tree is destroyed.
    lastMovie_ = nullptr;
    RootAtom.reset();
    FileStream.reset();
    Duration = 0;
    return S_OK;
  });
}

// Faults in the file's structure are reported and end the walk, but the result is still S_OK.
// Cancelling returns E_FAIL.
HRESULT TQuickTimeParser::LoadFile(const std::string& fileName, std::stop_token cancel) {
  return GuardedCall("TQuickTimeParser", "LoadFile", E_FAIL, [&] {
    // The old file is dropped before the new one is opened, so a failed open leaves the parser
    // empty instead of holding the previous movie.
    UnloadFile();
    auto stream = std::make_unique<TBinaryFile>();
    if (!stream->Open(fileName, TFileMode::OpenRead)) throw std::runtime_error(stream->LastError());
    FileStream = std::move(stream);
    RootAtom = std::make_unique<TQTBaseAtom>(nullptr);
    // The root gets the callback and the cancel token before any child exists, because
    // InstallCallbacks on the root sets up each atom that is read whole.
    RootAtom->SetReportFunction(reportTarget_.Function(), reportTarget_.Context());
    RootAtom->CancelRequest = cancel;
    const int64_t fileSize = FileStream->Size();
    if (fileSize < 0) throw std::runtime_error(FileStream->LastError());
    int64_t position = 0;
    for (;;) {
      if (RootAtom->LoadCancelled()) return E_FAIL;
      TAtomHeader header;
      const THeaderRead read = ReadAtomHeader(*FileStream, position, header);
      // No header at this position is the normal end of the walk and is not reported.
      if (read == THeaderRead::EndOfFile) break;
      if (read == THeaderRead::TypeCut) {
        ReportPosition(401, "Cannot read atom type from file. End of file reached at 0x%.8llX .", fileSize);
        break;
      }
      if (read == THeaderRead::ExtendedSizeCut) {
        ReportPosition(402, "Incomplete atom. End of file reached at 0x%.8llX .", fileSize);
        break;
      }
      if (LoadTopLevelAtom(header, fileSize) == TStep::End) break;
      // TStep::Next comes back only if the extent covers the header and the atom ends within the
      // file, so this sum cannot overflow and the position always grows.
      position += header.Extent();
    }
    // A load given up inside its last atom has no media information either.
    if (RootAtom->LoadCancelled()) return E_FAIL;
    // Also reached after a length fault or a cut atom, so a movie found before the fault is still
    // described.
    ReportMediaInformation();
    return S_OK;
  });
}

// One top-level atom: its length checks, then the atom read whole or kept as
// header only. The walk ends at a length fault and at an atom that the file
// ends inside.
TQuickTimeParser::TStep TQuickTimeParser::LoadTopLevelAtom(const TAtomHeader& header, int64_t fileSize) {
  // Length faults are reported at the position behind the header, not at the atom's start.
  const int64_t afterHeader = header.Position + header.HeaderLength;
  const int64_t extent = header.Extent();
  if (extent <= 0) {
    ReportPosition(730, "Atom with zero length found at 0x%.8llX .", afterHeader);
    return TStep::End;
  }
  // A size of 5 in an atom with an 8-byte header is such a case; stepping on by it would land
  // inside the header.
  if (extent < header.HeaderLength) {
    ReportPosition(730, "Atom with invalid length found at 0x%.8llX .", afterHeader);
    return TStep::End;
  }
  int64_t end = 0;
  const bool complete = CheckedEnd(header.Position, extent, end) && end <= fileSize;
  // An atom at 1000 with an extent of 500 in a file of 1200 bytes is incomplete, with 200 bytes
  // available. Those 200 are still loaded before the fault is reported.
  const int64_t available = complete ? extent : fileSize - header.Position;
  std::unique_ptr<TQTBaseAtom> atom = CreateTopLevelAtom(RootAtom.get(), header.Type);
  // Checked before the buffer is allocated. Dropping the atom here makes it a header-only child,
  // and the walk can go on because its extent is known.
  if (atom && extent >= kMaxAtomReadLength) {
    ReportTooLarge(header);
    atom.reset();
  }
  if (atom) {
    ReadWholeAtom(header, std::move(atom), available);
  } else {
    // Reached for types without an atom class as well as for atoms that are too large.
    AddHeaderOnlyAtom(header);
  }
  if (complete) return TStep::Next;
  ReportPosition(402, "Incomplete atom. End of file reached at 0x%.8llX .", fileSize);
  return TStep::End;
}

// `format` must hold exactly one long long conversion. With %.8llX a position of 1024 appears as
// 00000400.
void TQuickTimeParser::ReportPosition(int32_t ruleID, const char* format, int64_t position) const {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<long long>(position));
  Report(kMovrexModuleID, rtError, text, ruleID);
}

void TQuickTimeParser::ReportTooLarge(const TAtomHeader& header) const {
  char text[160];
  std::snprintf(text, sizeof text, "Atom too large to be read: %s atom of %lld bytes found at 0x%.8llX .",
                FourCCToText(header.Type).c_str(), static_cast<long long>(header.Extent()),
                static_cast<long long>(header.Position));
  Report(kMovrexModuleID, rtError, text, kTooLargeRule);
}

void TQuickTimeParser::ReadWholeAtom(const TAtomHeader& header, std::unique_ptr<TQTBaseAtom> atom,
                                     int64_t available) {
  std::vector<uint8_t> buffer(static_cast<size_t>(available));
  const int64_t read = FileStream->ReadAt(header.Position, buffer.data(), available);
  if (read != available) throw std::runtime_error(FileStream->LastError());
  // Must come before LoadFromMemory, so that reports raised while parsing reach the callback.
  RootAtom->InstallCallbacks(*atom);
  atom->LoadFromMemory(buffer.data(), available);
  // The move below empties `atom`, but the object itself stays where it is, now owned by the root.
  TQTBaseAtom* added = atom.get();
  RootAtom->AddChildAtom(std::move(atom));
  // A movie whose walk was given up is not the file's movie.
  if (header.Type != FourCC("moov") || RootAtom->LoadCancelled()) return;
  // A later moov replaces an earlier one, so the media information describes the last.
  lastMovie_ = added;
  ReportIndex(501, "QT moov atom order index = %d");
}

// Records only the header values and reads no payload, which keeps large media data out of memory.
void TQuickTimeParser::AddHeaderOnlyAtom(const TAtomHeader& header) {
  auto atom = std::make_unique<TQTBaseAtom>(RootAtom.get());
  atom->Size = header.Size;
  atom->Type = header.Type;
  atom->ExtendedSize = header.ExtendedSize;
  RootAtom->AddChildAtom(std::move(atom));
  if (header.Type == FourCC("mdat")) ReportIndex(502, "QT mdat atom order index = %d");
}

// The atom just added is the root's last child: its index is known without
// a search, which would make a file of many top-level atoms quadratic.
void TQuickTimeParser::ReportIndex(int32_t ruleID, const char* format) const {
  char text[64];
  // Correct only directly after AddChildAtom: with three children the new atom's index is 2.
  std::snprintf(text, sizeof text, format, static_cast<int32_t>(RootAtom->Children.size()) - 1);
  Report(kMovrexModuleID, rtInfo, text, ruleID);
}

// ---- Media information ----

namespace {

// One Info line of the media information.
class TInformationLines {
 public:
  explicit TInformationLines(const TQuickTimeParser& parser) : parser_(parser) {}

  template <class... Args>
  void Add(int32_t ruleID, const char* format, Args... args) const {
    char text[300];
    // Text beyond 299 characters is cut. The arguments go through C varargs, so strings have to be
    // passed as c_str().
    std::snprintf(text, sizeof text, format, args...);
    Add(ruleID, std::string(text));
  }
  // Takes finished text of any length, and a percent sign in it is not read as a conversion.
  void Add(int32_t ruleID, const std::string& text) const { parser_.Report(kMovrexModuleID, rtInfo, text, ruleID); }

 private:
  const TQuickTimeParser& parser_;
};

// The first child of `type`, or null (also for a null atom).
TQTBaseAtom* FirstChild(const TQTBaseAtom* atom, const char (&type)[5]) {
  // Passing null through lets lookups be nested without a test at each level.
  return atom != nullptr ? atom->FindAtom(FourCC(type)) : nullptr;
}

bool IsBlank(TFourCC code) { return FourCCToText(code) == "    "; }

// Media-information lines print type codes as their four bytes.
std::string CodeText(TFourCC code) { return FourCCToText(code); }

// A version-0 duration is printed as the signed 32-bit number it was read
// as; a version-1 duration with all its 64 bits.
int64_t SignedDuration(const TQTmvhdAtom& mvhd) {
  // A version-0 duration of 0xFFFFFFFF is printed as -1.
  return mvhd.Version == 1 ? static_cast<int64_t>(mvhd.Duration) : static_cast<int32_t>(mvhd.Duration);
}

void ReportMovieHeader(const TInformationLines& lines, const TQTmvhdAtom& mvhd) {
  lines.Add(503, "QT moov mvhd - Version = %d", static_cast<int>(mvhd.Version));
  lines.Add(504, "QT moov mvhd - Creation Time = %s", MacTimeToText(static_cast<uint32_t>(mvhd.CreationTime)).c_str());
  lines.Add(505, "QT moov mvhd - Modification Time = %s",
            MacTimeToText(static_cast<uint32_t>(mvhd.ModificationTime)).c_str());
  lines.Add(506, "QT moov mvhd - Time Scale = %d", static_cast<int32_t>(mvhd.TimeScale));
  lines.Add(507, "QT moov mvhd - Duration = %lld", static_cast<long long>(SignedDuration(mvhd)));
  lines.Add(508, "QT moov mvhd - Preferred Rate = %d.%u", static_cast<int>(mvhd.PreferredRate.IntegerPart),
            static_cast<unsigned>(mvhd.PreferredRate.FractionPart));
  lines.Add(509, "QT moov mvhd - Preferred Volume = %u", static_cast<unsigned>(mvhd.PreferredVolume));
  // Derived from the header, not counted from the trak atoms: a NextTrackID of 4 prints 3.
  // Widening before the subtraction makes 0 print -1 instead of wrapping.
  lines.Add(510, "QT moov mvhd - Tracks Count = %lld", static_cast<long long>(mvhd.NextTrackID) - 1);
}

void ReportHandler(const TInformationLines& lines, int32_t track, const TQThdlrAtom& hdlr) {
  if (!IsBlank(hdlr.ComponentSubtype)) {
    lines.Add(512, "QT moov mvhd trak %d mdia hdlr - Component Sub Type = '%s'", track,
              CodeText(hdlr.ComponentSubtype).c_str());
  }
  if (!IsBlank(hdlr.ComponentManufacturer)) {
    lines.Add(513, "QT moov mvhd trak %d mdia hdlr - Component Manufacturer = '%s'", track,
              CodeText(hdlr.ComponentManufacturer).c_str());
  }
}

// One line of each sample description: its rule, its name in the text and
// its value as text.
template <class Entry>
struct TDescriptorField {
  int32_t RuleID;
  const char* Name;
  // A plain function pointer, so the table entries can be template functions or lambdas without
  // captures.
  std::string (*Value)(const Entry&);
};

template <class Entry>
std::string QuotedFormat(const Entry& entry) {
  return "'" + CodeText(entry.DataFormat) + "'";
}
template <class Entry>
std::string QuotedVendor(const Entry& entry) {
  return "'" + CodeText(entry.Vendor) + "'";
}

// The lines of a description are reported in the order of this table.
const TDescriptorField<TQTVideoSampleDescription> kVideoFields[] = {
    {515, "Data Format", QuotedFormat<TQTVideoSampleDescription>},
    {516, "Vendor", QuotedVendor<TQTVideoSampleDescription>},
    {517, "Width", [](const TQTVideoSampleDescription& e) { return std::to_string(e.Width); }},
    {518, "Height", [](const TQTVideoSampleDescription& e) { return std::to_string(e.Height); }},
};

const TDescriptorField<TQTSoundSampleDescription> kSoundFields[] = {
    {520, "Data Format", QuotedFormat<TQTSoundSampleDescription>},
    {521, "Vendor", QuotedVendor<TQTSoundSampleDescription>},
    {522, "Number Of Channels", [](const TQTSoundSampleDescription& e) { return std::to_string(e.NumberOfChannels); }},
    {523, "Sample Size", [](const TQTSoundSampleDescription& e) { return std::to_string(e.SampleSize); }},
    {524, "Sample Rate", [](const TQTSoundSampleDescription& e) { return std::to_string(e.SampleRate); }},
};

const TDescriptorField<TQTtmcdAtom> kTimecodeFields[] = {
    {526, "Data Format", QuotedFormat<TQTtmcdAtom>},
    {527, "Time Scale", [](const TQTtmcdAtom& e) { return std::to_string(e.TimeScale); }},
    {528, "Frame Duration", [](const TQTtmcdAtom& e) { return std::to_string(e.FrameDuration); }},
    {529, "Number Of Frames", [](const TQTtmcdAtom& e) { return std::to_string(e.NumberOfFrames); }},
};

template <class Entry>
const Entry& EntryOf(const Entry& entry) {
  return entry;
}
// Chosen for lists of unique_ptr, so one loop serves both kinds of list. The pointer must not be
// null; the stsd loader stores only entries it has created.
template <class Entry>
const Entry& EntryOf(const std::unique_ptr<Entry>& entry) {
  return *entry;
}

// The count line of one kind of description ("Video"), then the lines of
// every description, numbered from 1.
template <class Entries, class Field, size_t N>
void ReportDescriptions(const TInformationLines& lines, int32_t track, const char* kind, int32_t countRuleID,
                        const Entries& entries, const Field (&fields)[N]) {
  // A finished line reads, for example, "QT moov mvhd trak 2 mdia minf stbl stsd - Video
  // Descriptor # 1 Width = 1920". The count line is written for an empty list too.
  const std::string prefix = "QT moov mvhd trak " + std::to_string(track) + " mdia minf stbl stsd - " + kind;
  lines.Add(countRuleID, prefix + " Descriptors Count = " + std::to_string(entries.size()));
  int32_t k = 1;
  for (const auto& entry : entries) {
    const std::string descriptor = prefix + " Descriptor # " + std::to_string(k++) + " ";
    for (const Field& field : fields) {
      lines.Add(field.RuleID, descriptor + field.Name + " = " + field.Value(EntryOf(entry)));
    }
  }
}

void ReportTrack(const TInformationLines& lines, int32_t track, const TQTBaseAtom& trak) {
  const TQTBaseAtom* mdia = FirstChild(&trak, "mdia");
  if (mdia == nullptr) return;
  // A missing or differently typed hdlr gives null and skips only its own lines; the sample
  // descriptions are still reported.
  if (auto* hdlr = dynamic_cast<const TQThdlrAtom*>(FirstChild(mdia, "hdlr"))) ReportHandler(lines, track, *hdlr);
  auto* stsd = dynamic_cast<const TQTstsdAtom*>(FirstChild(FirstChild(FirstChild(mdia, "minf"), "stbl"), "stsd"));
  if (stsd == nullptr) return;
  // The same subtype decided which list LoadEntry filled, so the list read here is the matching
  // one. A "hint" track gets no description lines.
  if (stsd->HandlerSubtype == FourCC("vide")) {
    ReportDescriptions(lines, track, "Video", 514, stsd->VideoDescriptions, kVideoFields);
  }
  if (stsd->HandlerSubtype == FourCC("soun")) {
    ReportDescriptions(lines, track, "Sound", 519, stsd->SoundDescriptions, kSoundFields);
  }
  if (stsd->HandlerSubtype == FourCC("tmcd")) {
    ReportDescriptions(lines, track, "Timecode", 525, stsd->TimecodeEntries, kTimecodeFields);
  }
}

}  // namespace

void TQuickTimeParser::ReportMediaInformation() {
  if (lastMovie_ == nullptr) return;
  const TInformationLines lines(*this);
  int32_t track = 1;
  for (const TQTChildAtom& child : lastMovie_->Children) {
    // Tracks are numbered from 1 in child order. The number advances even when ReportTrack finds
    // no mdia and prints nothing.
    if (child.Atom->Type == FourCC("trak")) ReportTrack(lines, track++, *child.Atom);
    auto* mvhd = dynamic_cast<const TQTmvhdAtom*>(child.Atom.get());
    if (mvhd == nullptr) continue;
    ReportMovieHeader(lines, *mvhd);
    // A duration of 90000 at a time scale of 600 is 150 seconds. With a time scale of 0 the
    // division is skipped, and Duration keeps the 0 set by UnloadFile unless an earlier mvhd
    // changed it.
    if (mvhd->TimeScale != 0) Duration = static_cast<long double>(mvhd->Duration) / mvhd->TimeScale;
    lines.Add(511, "QT Duration = %s", FormatSecondsText(static_cast<double>(Duration)).c_str());
  }
}
