/*
 * Checks the structure of a parsed QuickTime atom tree and reports its findings as text lines with
 * a severity, a rule number and, for most of them, the path of the atom. ValidateMainQTAtom looks
 * at the top level and counts the tracks; ValidateMovie then descends through trak, mdia, minf and
 * stbl, where a table picks the check for each sample-table atom by its type. The checks below the
 * movie run inside a guard and their callers drop the results, so one that fails does not stop its
 * siblings. TrakCount and the movie's track ID counts are shared state that must be filled before
 * the movie and track header checks read them.
 */
#include "modules/movrex/MovrexClass.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/VantorixControlInterface.h"
#include "modules/movrex/QTContainerAtoms.h"
#include "modules/movrex/QTHeaderAtoms.h"
#include "modules/movrex/QTSampleTableAtoms.h"
#include "modules/movrex/QTstsdAtom.h"
#include "platform/GuardedCall.h"

namespace {

// Each check's failure line names the module's control class.
template <class Body>
HRESULT GuardedCheck(const char* check, Body&& body) {
  // E_FAIL is the result handed over for a body that throws. A body that runs to its end gives
  // S_OK however many lines it reported, so callers cannot read findings from the result.
  return GuardedCall("TMovrex", check, E_FAIL, [&] {
    body();
    return S_OK;
  });
}

// The atom a check was handed, as the class the check needs; a missing atom
// or one of another class is a caught failure of the check.
template <class Atom = TQTBaseAtom>
const Atom& As(const TQTBaseAtom* atom) {
  // The null test has to come first, because the cast below dereferences the pointer.
  if (atom == nullptr) throw std::invalid_argument("no atom");
  // A cast to a reference throws std::bad_cast when the class does not match, which the guard
  // around the check turns into a failure. With the default TQTBaseAtom the cast accepts every
  // atom.
  return dynamic_cast<const Atom&>(*atom);
}

// The array parameter takes exactly four characters and the terminator, so a literal of another
// length does not compile.
bool IsType(const TQTBaseAtom& atom, const char (&type)[5]) { return atom.Type == FourCC(type); }

std::string Number(uint64_t value) { return std::to_string(value); }

// "#" + the entry's index, as the descriptor lines name it.
std::string Entry(const char* what, size_t index) { return std::string(what) + " #" + Number(index); }

// The index of every entry whose `field` is 0, in order.
template <class Entry, class Value>
std::vector<size_t> ZeroEntries(const std::vector<Entry>& entries, Value Entry::*field) {
  // The whole list is scanned before the caller reports anything. Value is deduced from the member
  // pointer, so each field is compared with 0 in its own type and wide offsets are not cut down
  // first.
  std::vector<size_t> found;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].*field == 0) found.push_back(i);
  }
  return found;
}

// The track ID of the track's first track header, if it has one.
std::optional<uint32_t> FirstTrackID(const TQTBaseAtom& track) {
  // The cast passes a null pointer through, so a missing tkhd and one of another class both end as
  // nullopt. That keeps "no header" apart from a header whose ID is 0.
  auto* header = dynamic_cast<const TQTtkhdAtom*>(track.FindAtom(FourCC("tkhd")));
  return header != nullptr ? std::optional<uint32_t>(header->TrackID) : std::nullopt;
}

// How many tracks of `movie` have each first track ID.
std::unordered_map<uint32_t, int64_t> CountFirstTrackIDs(const TQTBaseAtom& movie) {
  std::unordered_map<uint32_t, int64_t> counts;
  for (const TQTChildAtom& child : movie.Children) {
    // Only direct trak children count, and a track without a usable header adds nothing. Tracks
    // with the IDs 1, 2 and 2 give the counts 1 for ID 1 and 2 for ID 2.
    if (!IsType(*child.Atom, "trak")) continue;
    if (const auto id = FirstTrackID(*child.Atom)) ++counts[*id];
  }
  return counts;
}

}  // namespace

HRESULT TQuickTimeFileValidator::SetReportFunction(TReportFunction function, void* context) {
  reportTarget_.Set(function, context);
  return S_OK;
}

HRESULT TQuickTimeFileValidator::Report(int32_t moduleID, int32_t reportType, const std::string& text, int32_t ruleID) const {
  return reportTarget_.Report(moduleID, reportType, text, ruleID);
}

void TQuickTimeFileValidator::ReportAtom(int32_t reportType, int32_t ruleID, const std::string& text,
                                         const TQTBaseAtom& atom) const {
  // Builds the path anew on every call. Checks that may report many lines for one atom build it
  // once and use the overload that takes the path as text.
  ReportAtom(reportType, ruleID, text, atom.GetAtomPathString());
}

void TQuickTimeFileValidator::ReportAtom(int32_t reportType, int32_t ruleID, const std::string& text,
                                         const std::string& path) const {
  // The path is appended directly, which is why the messages end in "Atom path:".
  Report(kMovrexModuleID, reportType, text + path, ruleID);
}

HRESULT TQuickTimeFileValidator::ValidateMainQTAtom(const TQTBaseAtom* root) {
  // Calls GuardedCall itself instead of GuardedCheck because this check chooses its own result:
  // E_FAIL when a required part is absent, S_OK once the movie was walked, whatever lines the walk
  // reported.
  return GuardedCall("TMovrex", "ValidateMainQTAtom", E_FAIL, [&]() -> HRESULT {
    const TQTBaseAtom& top = As(root);
    // Both members outlive the call, so they are reset here; otherwise a second file would start
    // with the values of the first.
    MdatSeen = false;
    TrakCount = 0;
    const TQTBaseAtom* movie = nullptr;
    bool compressedMovie = false;
    for (const TQTChildAtom& child : top.Children) {
      // With several moov atoms the last one is the one examined.
      if (IsType(*child.Atom, "moov")) movie = child.Atom.get();
      if (IsType(*child.Atom, "cmov")) compressedMovie = true;
      if (IsType(*child.Atom, "mdat")) MdatSeen = true;
    }
    if (movie == nullptr && !compressedMovie) {
      Report(kMovrexModuleID, rtError, "moov or cmov atom not found.", 602);
      return E_FAIL;
    }
    // The line is only a warning, yet the check ends with E_FAIL here and the movie's own atoms
    // are not examined.
    if (!MdatSeen) {
      Report(kMovrexModuleID, rtWarning, "mdat atom not found.", 610);
      return E_FAIL;
    }
    // This return also guards the code below: movie can be null only when a cmov was found, so
    // past this line it is set. A moov beside a cmov is not examined either.
    if (compressedMovie) return S_OK;
    bool movieHeaderSeen = false;
    for (const TQTChildAtom& child : movie->Children) {
      // The count has to be complete before ValidateMovie runs, because the movie header check
      // compares NextTrackID with it.
      if (IsType(*child.Atom, "trak")) ++TrakCount;
      if (IsType(*child.Atom, "mvhd")) movieHeaderSeen = true;
    }
    // A missing movie header is reported and the walk goes on, while a movie without tracks ends
    // the check with E_FAIL.
    if (!movieHeaderSeen) ReportAtom(rtError, 603, "mvhd atom not found. Atom path:", *movie);
    if (TrakCount == 0) {
      ReportAtom(rtError, 611, "trak atom not found. Atom path:", *movie);
      return E_FAIL;
    }
    ValidateMovie(*movie);
    return S_OK;
  });
}

void TQuickTimeFileValidator::ValidateMovie(const TQTBaseAtom& movie) {
  // The counts are built before movie_ is set, so movie_ never points to a movie whose counts are
  // not ready. ValidatetkhdAtom compares movie_ with its own movie to decide whether these counts
  // apply.
  movieTrackIDs_ = CountFirstTrackIDs(movie);
  movie_ = &movie;
  for (const TQTChildAtom& child : movie.Children) {
    // Leaves the loop rather than the method, so that a cancelled walk still clears the shared
    // state below.
    if (Cancelled()) break;
    if (IsType(*child.Atom, "mvhd")) ValidatemvhdAtom(child.Atom.get());
    if (IsType(*child.Atom, "trak")) ValidatetrakAtom(child.Atom.get());
  }
  // movie_ only borrows the atom. Clearing it keeps a later direct call of ValidatetkhdAtom from
  // using counts that belong to an earlier tree.
  movie_ = nullptr;
  movieTrackIDs_.clear();
}

HRESULT TQuickTimeFileValidator::ValidatemvhdAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatemvhdAtom", [&] {
    const auto& mvhd = As<TQTmvhdAtom>(atom);
    if (mvhd.TimeScale == 0) ReportAtom(rtError, 700, "mvhd atom has invalid TimeScale value = 0. Atom path:", mvhd);
    if (mvhd.Duration == 0) ReportAtom(rtError, 701, "mvhd atom has invalid Duration value = 0. Atom path:", mvhd);
    // Expects the track IDs to run from 1 without gaps: with 2 tracks a NextTrackID of 3 passes,
    // while 5 gives the warning. TrakCount comes from ValidateMainQTAtom, so a direct call
    // compares with the count of the last file checked there. The sum is done in 64 bits and
    // cannot overflow.
    if (static_cast<int64_t>(mvhd.NextTrackID) != int64_t{TrakCount} + 1) {
      ReportAtom(rtWarning, 702,
                 "mvhd atom has invalid NextTrackID value = " + Number(mvhd.NextTrackID) +
                     " . trak atoms count = " + Number(TrakCount) + ". Atom path:",
                 mvhd);
    }
  });
}

HRESULT TQuickTimeFileValidator::ValidatetrakAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatetrakAtom", [&] {
    const TQTBaseAtom& container = As(atom);
    bool trackHeaderSeen = false;
    bool mediaSeen = false;
    // Every tkhd and mdia child is checked, repeated ones included. The lines for absent atoms
    // come after the loop, behind the findings of the children that are there.
    for (const TQTChildAtom& child : container.Children) {
      if (IsType(*child.Atom, "tkhd")) {
        trackHeaderSeen = true;
        ValidatetkhdAtom(child.Atom.get());
      }
      if (IsType(*child.Atom, "mdia")) {
        mediaSeen = true;
        ValidatemdiaAtom(child.Atom.get());
      }
    }
    if (!trackHeaderSeen) ReportAtom(rtError, 608, "tkhd atom not found. Atom path:", container);
    if (!mediaSeen) ReportAtom(rtError, 609, "mdia atom not found. Atom path:", container);
  });
}

// Every other track of the movie whose first track header has the same ID
// gives one line, so two tracks sharing an ID give a line each. The movie's
// IDs are counted once per movie, not once per track: a movie of many tracks
// is checked in linear time.
HRESULT TQuickTimeFileValidator::ValidatetkhdAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatetkhdAtom", [&] {
    const auto& tkhd = As<TQTtkhdAtom>(atom);
    const TQTBaseAtom* track = tkhd.Parent;
    // A header with no track or no movie above it has no other tracks to be compared with, so it
    // passes without a line.
    if (track == nullptr || track->Parent == nullptr) return;
    const TQTBaseAtom& movie = *track->Parent;
    // During ValidateMovie the counts are ready and this map stays empty; for a header of any
    // other movie they are made here. trackIDs below may refer to this local map, so it has to
    // live as long as trackIDs is used.
    const auto counts = movie_ == &movie ? std::unordered_map<uint32_t, int64_t>{} : CountFirstTrackIDs(movie);
    const auto& trackIDs = movie_ == &movie ? movieTrackIDs_ : counts;
    const auto found = trackIDs.find(tkhd.TrackID);
    int64_t others = found == trackIDs.end() ? 0 : found->second;
    // Takes the track itself out of the count, but only if it was counted under this ID. With the
    // IDs 1, 2 and 2, a header with ID 2 finds 2, drops to 1 and gives one line. A second tkhd in
    // the same track, with an ID unlike the first, was never counted, so nothing is taken off for
    // it.
    if (IsType(*track, "trak") && FirstTrackID(*track) == tkhd.TrackID) --others;
    for (int64_t i = 0; i < others; ++i) {
      ReportAtom(rtError, 729, "tkhd atom has overlapped TrackID = " + Number(tkhd.TrackID) + ". Atom path:", tkhd);
    }
  });
}

HRESULT TQuickTimeFileValidator::ValidatemdiaAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatemdiaAtom", [&] {
    const TQTBaseAtom& container = As(atom);
    bool mediaInformationSeen = false;
    for (const TQTChildAtom& child : container.Children) {
      if (IsType(*child.Atom, "mdhd")) ValidatemdhdAtom(child.Atom.get());
      if (IsType(*child.Atom, "minf")) {
        mediaInformationSeen = true;
        ValidateminfAtom(child.Atom.get());
      }
    }
    if (!mediaInformationSeen) ReportAtom(rtError, 606, "minf atom not found. Atom path:", container);
  });
}

HRESULT TQuickTimeFileValidator::ValidatemdhdAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatemdhdAtom", [&] {
    const auto& mdhd = As<TQTmdhdAtom>(atom);
    // Times in the media are divided by this value to get seconds, so 0 leaves them without a
    // meaning.
    if (mdhd.TimeScale == 0) ReportAtom(rtError, 604, "mdhd atom has invalid TimeScale value = 0. Atom path:", mdhd);
    if (mdhd.Duration == 0) ReportAtom(rtError, 605, "mdhd atom has invalid Duration value = 0. Atom path:", mdhd);
  });
}

// A base media header (gmhd), hint header (hmhd) or null header (nmhd) does
// not count as a media header here.
HRESULT TQuickTimeFileValidator::ValidateminfAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidateminfAtom", [&] {
    const TQTBaseAtom& container = As(atom);
    bool mediaHeaderSeen = false;
    bool handlerSeen = false;
    const TQTBaseAtom* sampleTable = nullptr;
    for (const TQTChildAtom& child : container.Children) {
      if (IsType(*child.Atom, "vmhd") || IsType(*child.Atom, "smhd")) mediaHeaderSeen = true;
      if (IsType(*child.Atom, "hdlr")) handlerSeen = true;
      // The sample table is only remembered here and checked after the loop, so the lines about
      // minf itself come before those about its tables. If there are several, the last one is
      // checked.
      if (IsType(*child.Atom, "stbl")) sampleTable = child.Atom.get();
    }
    if (!mediaHeaderSeen) ReportAtom(rtError, 612, "Media Header Atom not found. Atom path:", container);
    // MP4 files usually keep their hdlr in mdia and not in minf, so this line can appear for a
    // playable file.
    if (!handlerSeen) ReportAtom(rtWarning, 607, "hdlr atom not found. Atom path:", container);
    if (sampleTable != nullptr) ValidatestblAtom(sampleTable);
  });
}

HRESULT TQuickTimeFileValidator::ValidatestblAtom(const TQTBaseAtom* atom) {
  using TCheck = HRESULT (TQuickTimeFileValidator::*)(const TQTBaseAtom*);
  // Pairs each atom type with its check. A new sample-table check needs a row here to be reached
  // from the walk; types without a row, such as ctts, are passed over.
  static const struct {
    TFourCC Type;
    TCheck Check;
  } kChecks[] = {
      {FourCC("stsd"), &TQuickTimeFileValidator::ValidatestsdAtom}, {FourCC("stts"), &TQuickTimeFileValidator::ValidatesttsAtom},
      {FourCC("stss"), &TQuickTimeFileValidator::ValidatestssAtom}, {FourCC("stsc"), &TQuickTimeFileValidator::ValidatestscAtom},
      {FourCC("stsz"), &TQuickTimeFileValidator::ValidatestszAtom}, {FourCC("stco"), &TQuickTimeFileValidator::ValidatestcoAtom},
      {FourCC("co64"), &TQuickTimeFileValidator::Validateco64Atom},
  };
  return GuardedCheck("ValidatestblAtom", [&] {
    const TQTBaseAtom& container = As(atom);
    for (const TQTChildAtom& child : container.Children) {
      for (const auto& check : kChecks) {
        // The checks run in the order of the atoms in the file, not of the table. None of them
        // depends on an earlier one: the stsc check looks up the stsd atom itself.
        if (child.Atom->Type == check.Type) (this->*check.Check)(child.Atom.get());
      }
    }
  });
}

HRESULT TQuickTimeFileValidator::ValidatestsdAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatestsdAtom", [&] {
    const auto& stsd = As<TQTstsdAtom>(atom);
    // Tests the atom's own entry count, while the calls below test the list that belongs to the
    // handler type. An empty video table can therefore give two lines with rule 710. For other
    // handler types this is the only test.
    if (stsd.EntryCount == 0) ReportAtom(rtError, 710, "stsd atom has no description entries. Atom path:", stsd);
    if (stsd.HandlerSubtype == FourCC("vide")) ValidateVideoDescriptions(stsd);
    if (stsd.HandlerSubtype == FourCC("soun")) ValidateSoundDescriptions(stsd);
    if (stsd.HandlerSubtype == FourCC("tmcd")) ValidateTimecodeDescriptions(stsd);
  });
}

void TQuickTimeFileValidator::ValidateVideoDescriptions(const TQTstsdAtom& stsd) {
  if (stsd.VideoDescriptionCount() <= 0) {
    ReportAtom(rtError, 710, "stsd atom of video track has no description entries. Atom path:", stsd);
  }
  for (size_t i = 0; i < stsd.VideoDescriptions.size() && !Cancelled(); ++i) {
    const auto& entry = stsd.VideoDescriptions[i];
    const std::string name = Entry("Video descriptor", i);
    // Four spaces stand for an absent format here.
    if (FourCCToText(entry.DataFormat) == "    ") {
      ReportAtom(rtError, 711, name + " of stsd atom has no data format. Atom path:", stsd);
    }
    if (entry.Width == 0) ReportAtom(rtError, 712, name + " of stsd atom has zero width. Atom path:", stsd);
    if (entry.Height == 0) ReportAtom(rtError, 713, name + " of stsd atom has zero height. Atom path:", stsd);
  }
}

void TQuickTimeFileValidator::ValidateSoundDescriptions(const TQTstsdAtom& stsd) {
  if (stsd.SoundDescriptionCount() <= 0) {
    ReportAtom(rtError, 710, "stsd atom of sound track has no description entries. Atom path:", stsd);
  }
  for (size_t i = 0; i < stsd.SoundDescriptions.size() && !Cancelled(); ++i) {
    const auto& entry = stsd.SoundDescriptions[i];
    const std::string name = Entry("Sound descriptor", i);
    if (FourCCToText(entry.DataFormat) == "    ") {
      ReportAtom(rtError, 714, name + " of stsd atom has no data format. Atom path:", stsd);
    }
    const uint32_t channels = entry.NumberOfChannels;
    // Rule 715 serves both tests, and the severity tells them apart: 0 channels is an error, 33 or
    // more a warning, and 1 to 32 pass.
    if (channels == 0) ReportAtom(rtError, 715, name + " of stsd atom has zero number of channels. Atom path:", stsd);
    if (channels > 32) {
      ReportAtom(rtWarning, 715,
                 name + " of stsd atom has unknown number of channels value = " + Number(channels) + ". Atom path:",
                 stsd);
    }
    const uint32_t size = entry.SampleSize;
    if (size == 0) ReportAtom(rtError, 716, name + " of stsd atom has zero sample size. Atom path:", stsd);
    // Any size outside these four is a warning, such as 12. A size of 0 is outside them too, so it
    // gives this warning after the error above.
    if (size != 8 && size != 16 && size != 24 && size != 32) {
      ReportAtom(rtWarning, 716,
                 name + " of stsd atom has unknown sample size value = " + Number(size) + ". Atom path:", stsd);
    }
    const uint32_t rate = entry.SampleRate;
    if (rate == 0) ReportAtom(rtError, 717, name + " of stsd atom has zero sample rate. Atom path:", stsd);
    // Accepts rates from 8000 up that are whole hundreds: 44100 passes, while 11025 leaves a
    // remainder of 25 and gives the warning. A rate of 0 gives both the error above and this
    // warning.
    if (rate < 8000 || rate % 100 != 0) {
      ReportAtom(rtWarning, 717,
                 name + " of stsd atom has unknown sample rate value = " + Number(rate) + ". Atom path:", stsd);
    }
  }
}

void TQuickTimeFileValidator::ValidateTimecodeDescriptions(const TQTstsdAtom& stsd) {
  if (stsd.TimecodeEntryCount() <= 0) {
    ReportAtom(rtError, 710, "stsd atom of timecode track has no description entries. Atom path:", stsd);
  }
  for (size_t i = 0; i < stsd.TimecodeEntries.size() && !Cancelled(); ++i) {
    // Unlike the video and sound lists, this one is dereferenced element by element, so it must
    // not contain null pointers.
    const auto& entry = *stsd.TimecodeEntries[i];
    const std::string name = Entry("Timecode descriptor", i);
    if (FourCCToText(entry.DataFormat) == "    ") {
      ReportAtom(rtError, 718, name + " of stsd atom has no data format. Atom path:", stsd);
    }
    if (entry.TimeScale == 0) {
      ReportAtom(rtError, 719, name + " of stsd atom has zero time scale value. Atom path:", stsd);
    }
    if (entry.FrameDuration == 0) {
      ReportAtom(rtError, 720, name + " of stsd atom has zero frame duration value. Atom path:", stsd);
    }
    if (entry.NumberOfFrames == 0) {
      ReportAtom(rtError, 721, name + " of stsd atom has zero number of frames value. Atom path:", stsd);
    }
  }
}

HRESULT TQuickTimeFileValidator::ValidatesttsAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatesttsAtom", [&] {
    const auto& stts = As<TQTsttsAtom>(atom);
    // One path text for all the lines of the table.
    const std::string path = stts.GetAtomPathString();
    // The entry count is used only for this test. The loop is bounded by the list itself, so a
    // count that differs from the list cannot lead it out of range.
    if (stts.EntryCount == 0) ReportAtom(rtError, 726, "stts atom has no entries. Atom path:", path);
    for (size_t i = 0; i < stts.Entries.size() && !Cancelled(); ++i) {
      // A zero sample count is an error and a zero duration a warning; an entry with both gives
      // two lines. Entry numbers in the lines start at 0.
      if (stts.Entries[i].SampleCount == 0) {
        ReportAtom(rtError, 727, "stts atom has zero sample count entry #" + Number(i) + ". Atom path:", path);
      }
      if (stts.Entries[i].SampleDuration == 0) {
        ReportAtom(rtWarning, 728, "stts atom has zero sample duration entry #" + Number(i) + ". Atom path:", path);
      }
    }
  });
}

// Sample numbers must rise; the first is compared with -1.
HRESULT TQuickTimeFileValidator::ValidatestssAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatestssAtom", [&] {
    const auto& stss = As<TQTstssAtom>(atom);
    // One path text for all the lines of the table.
    const std::string path = stss.GetAtomPathString();
    if (stss.EntryCount == 0) ReportAtom(rtError, 722, "stss atom has no entries. Atom path:", path);
    int32_t previous = -1;
    for (size_t i = 0; i < stss.Entries.size() && !Cancelled(); ++i) {
      const auto number = static_cast<int32_t>(stss.Entries[i].SampleNumber);
      // An equal number is reported as well, so duplicates are found.
      if (number <= previous) ReportAtom(rtError, 723, "stss atom has invalid entry#" + Number(i) + ". Atom path:", path);
      // Taken over even from an entry just reported, so each entry is compared with its direct
      // neighbour. For 5, 3, 4 only entry #1 is reported, since 4 is above 3.
      previous = number;
    }
  });
}

// First chunks must rise from 1; the compare is done in 64 bits, so that a
// first chunk of 2^31 or more is not taken for a negative number.
HRESULT TQuickTimeFileValidator::ValidatestscAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatestscAtom", [&] {
    const auto& stsc = As<TQTstscAtom>(atom);
    // One path text for all the lines of the table.
    const std::string path = stsc.GetAtomPathString();
    if (stsc.EntryCount == 0) ReportAtom(rtError, 706, "stsc atom has no entries. Atom path:", path);
    // The descriptions are looked up beside this atom, under the same parent. Without a parent or
    // a usable stsd the count becomes 0, which switches off the description ID test below.
    const auto* stsd = stsc.Parent != nullptr ? dynamic_cast<const TQTstsdAtom*>(stsc.Parent->FindAtom(FourCC("stsd")))
                                              : nullptr;
    const uint32_t descriptions = stsd != nullptr ? stsd->EntryCount : 0;
    int64_t previousFirstChunk = -1;
    for (size_t i = 0; i < stsc.Entries.size() && !Cancelled(); ++i) {
      const auto& entry = stsc.Entries[i];
      const std::string name = "stsc atom entry #" + Number(i);
      // The test for 0 is needed for the first entry, where 0 would pass as greater than -1. First
      // chunks of 1, 5, 5 give a line for entry #2, because a repeated value does not rise.
      if (entry.FirstChunk == 0 || int64_t{entry.FirstChunk} <= previousFirstChunk) {
        ReportAtom(rtError, 707, name + " has invalid FirstChunk value = " + Number(entry.FirstChunk) + ". Atom path:", path);
      }
      // Set after a bad value too: for 1, 9, 4, 5 only entry #2 is reported.
      previousFirstChunk = entry.FirstChunk;
      if (entry.SamplesPerChunk == 0) ReportAtom(rtError, 708, name + " has zero Samples Per Chunk value. Atom path:", path);
      // Description IDs count from 1, so an ID equal to the number of descriptions is still valid:
      // with 2 descriptions, 2 passes and 3 is reported.
      if (descriptions != 0 && entry.SampleDescriptionID > descriptions) {
        ReportAtom(rtError, 709,
                   name + " has invalid Sample Descriptoion ID value = " + Number(entry.SampleDescriptionID) +
                       ". Atom path:", path);
      }
    }
  });
}

HRESULT TQuickTimeFileValidator::ValidatestszAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatestszAtom", [&] {
    const auto& stsz = As<TQTstszAtom>(atom);
    // One path text for all the lines of the table.
    const std::string path = stsz.GetAtomPathString();
    // A size other than 0 applies to every sample, so there is no table of single sizes to look
    // at.
    if (stsz.SampleSize != 0) return;
    if (stsz.SampleCount == 0) {
      ReportAtom(rtError, 724, "stsz atom has no default Sample Size entry and Sample Size table. Atom path:", path);
    }
    for (size_t i : ZeroEntries(stsz.Entries, &TSampleSizeEntry::EntrySampleSize)) {
      // Cancellation is asked for before each line, not during the scan that collected the
      // indexes.
      if (Cancelled()) break;
      ReportAtom(rtError, 725, "stsz atom Sample Size entry #" + Number(i) + " has zero value. Atom path:", path);
    }
  });
}

HRESULT TQuickTimeFileValidator::ValidatestcoAtom(const TQTBaseAtom* atom) {
  return GuardedCheck("ValidatestcoAtom", [&] {
    const auto& stco = As<TQTstcoAtom>(atom);
    // One path text for all the lines of the table.
    const std::string path = stco.GetAtomPathString();
    if (stco.EntryCount == 0) ReportAtom(rtError, 703, "stco atom has no entries. Atom path:", path);
    // Chunk offsets count from the start of the file, where an atom header stands and not sample
    // data, so 0 cannot be a chunk's position.
    for (size_t i : ZeroEntries(stco.Entries, &TChunkOffset32Entry::ChunkOffset)) {
      if (Cancelled()) break;
      ReportAtom(rtError, 704, "stco atom Chunk Offset entry #" + Number(i) + " has zero value. Atom path:", path);
    }
  });
}

HRESULT TQuickTimeFileValidator::Validateco64Atom(const TQTBaseAtom* atom) {
  return GuardedCheck("Validateco64Atom", [&] {
    const auto& co64 = As<TQTco64Atom>(atom);
    // One path text for all the lines of the table.
    const std::string path = co64.GetAtomPathString();
    // The same two tests as for stco, but under the rule numbers 600 and 601 instead of 703 and
    // 704.
    if (co64.EntryCount == 0) ReportAtom(rtError, 600, "co64 atom has no entries. Atom path:", path);
    for (size_t i : ZeroEntries(co64.Entries, &TChunkOffset64Entry::ChunkOffset64)) {
      if (Cancelled()) break;
      ReportAtom(rtError, 601, "co64 atom Chunk Offset entry #" + Number(i) + " has zero value. Atom path:", path);
    }
  });
}
