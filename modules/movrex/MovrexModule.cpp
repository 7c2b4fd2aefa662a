/*
 * Builds the constant data through which the frame runs this module: the rule table and the
 * parameter record that ties it to the module ID, the file test and the job factory. Three small
 * helpers turn an ID and a name into a table row, so a rule's severity and the operator's rights
 * over it follow from the helper chosen. The atoms and the validator pass a bare rule number with
 * each report line, and that number is the link to a row here. The factory is reached through a
 * function pointer in the parameter record, which gives each job its report callback.
 */
#include "modules/movrex/MovrexModule.h"

#include "engine/VantorixControlInterface.h"
#include "modules/movrex/QTBaseAtom.h"
#include "modules/movrex/QuickTimeParser.h"
#include "modules/movrex/QuickTimeValidationJob.h"

namespace {

// Information lines: the operator may switch them off but not change their
// type.
TValidationSetting Info(int32_t id, const char* name) { return {id, name, rtInfo, -1, name, 0, -1}; }

// The last two values say what the operator may do: the first of them covers changing the type,
// the second switching the rule off, with -1 for allowed and 0 for refused. Warnings allow both,
// so the type given here is only where the rule starts.
TValidationSetting Warning(int32_t id, const char* name) { return {id, name, rtWarning, -1, name, -1, -1}; }

// Same rights as a warning, only the starting type differs. An error that must stay fixed can't
// use this helper, as rule 730 at the end of the table shows with its 0, 0.
TValidationSetting Error(int32_t id, const char* name) { return {id, name, rtError, -1, name, -1, -1}; }

// The signature has to match the factory pointer in the parameter record, so the concrete job
// class stays unknown to the frame. The caller owns the returned job. The context is handed on
// untouched together with the callback it belongs to.
std::unique_ptr<TValidationJob> CreateMovrexJob(TReportFunction report, void* context) {
  return std::make_unique<TQuickTimeValidationJob>(report, context);
}

}  // namespace

// The array length is part of the type and is repeated in the header, so adding or removing a rule
// means changing both. Too many rows fail to compile, but too few leave empty rows at the end
// without an error. The numbers have gaps (217, 705 and 724 are absent), so a rule's index can't
// be worked out from its ID. The ranges follow the source of the line: 201 to 224 for short atoms,
// 301 to 303 for sample descriptors, 501 to 529 for information, 600 upwards for structure and
// values.
const std::array<TValidationSetting, 99> kMovrexRules{
    Error(201, "Base atom extended size check"),
    Error(202, "co64 atom completeness"),
    Error(203, "dinf atom completeness"),
    Error(204, "hdlr atom completeness"),
    Error(205, "mdhd atom completeness"),
    Error(206, "mdia atom completeness"),
    Error(207, "minf atom completeness"),
    Error(208, "moov atom completeness"),
    Error(209, "mvhd atom completeness"),
    Error(210, "smhd atom completeness"),
    Error(211, "stbl atom completeness"),
    Error(212, "stco atom completeness"),
    Error(213, "stsc atom completeness"),
    Error(214, "stsd atom completeness"),
    Error(215, "stts atom completeness"),
    Error(216, "stsz atom completeness"),
    Error(218, "tkhd atom completeness"),
    Error(219, "trak atom completeness"),
    Error(220, "vmhd atom completeness"),
    Error(221, "edts atom completeness"),
    Error(222, "elst atom completeness"),
    Error(223, "dref atom completeness"),
    Error(224, "ctts atom completeness"),
    Error(301, "Sound descriptor atom completeness"),
    Error(302, "Timecode descriptor atom completeness"),
    Error(303, "Video descriptor atom completeness"),
    Error(401, "Atom type read on end of file check"),
    Error(402, "Atom completeness on end of file check"),
    Info(501, "moov atom order index information"),
    Info(502, "mdat atom order index information"),
    Info(503, "mvhd atom version information"),
    Info(504, "mvhd atom creation time information"),
    Info(505, "mvhd atom modification time information"),
    Info(506, "mvhd atom time scale information"),
    Info(507, "mvhd atom duration information"),
    Info(508, "mvhd atom preferred rate information"),
    Info(509, "mvhd atom preferred volume information"),
    Info(510, "mvhd atom tracks count information"),
    Info(511, "QT media duration information"),
    Info(512, "hdlr atom component subtype information"),
    Info(513, "hdlr atom component manufacturer information"),
    Info(514, "stsd atom video descriptors count information"),
    Info(515, "video descriptor data format information"),
    Info(516, "video descriptor vendor information"),
    Info(517, "video descriptor width information"),
    Info(518, "video descriptor height information"),
    Info(519, "stsd atom sound descriptors count information"),
    Info(520, "sound descriptor data format information"),
    Info(521, "sound descriptor vendor information"),
    Info(522, "sound descriptor number of channels information"),
    Info(523, "sound descriptor sample size information"),
    Info(524, "sound descriptor sample rate information"),
    Info(525, "stsd atom timecode descriptors count information"),
    Info(526, "timecode descriptor data format information"),
    Info(527, "timecode descriptor time scale information"),
    Info(528, "timecode descriptor frame duration information"),
    Info(529, "timecode descriptor number of frames information"),
    Error(600, "co64 atom entries absence"),
    Error(601, "co64 atom zero entries presence"),
    Error(602, "moov or cmov atom absence"),
    Error(603, "mvhd atom absence"),
    Error(604, "mdhd atom time scale check"),
    Error(605, "mdhd atom duration check"),
    Error(606, "minf atom absence"),
    Warning(607, "hdlr atom absence"),
    Error(608, "tkhd atom absence"),
    Error(609, "mdia atom absence"),
    Warning(610, "mdat atom absence"),
    Error(611, "trak atom absence"),
    Error(612, "Media header atom absence"),
    Error(700, "mvhd atom TimeScale check"),
    Error(701, "mvhd atom Duration check"),
    Warning(702, "mvhd atom NextTrackID check"),
    Error(703, "stco atom entries absence"),
    Error(704, "stco atom zero Chunk Offset entries presence"),
    Error(706, "stsc atom entries absence"),
    Error(707, "stsc atom FirstChunk check"),
    Error(708, "stsc atom Samples Per Chunk check"),
    Error(709, "stsc atom Sample Descriptoion ID check"),
    Error(710, "stsd atom entries absence"),
    Error(711, "video descriptor data format presence"),
    Error(712, "video descriptor width check"),
    Error(713, "video descriptor height check"),
    Error(714, "sound descriptor data format presence"),
    Warning(715, "sound descriptor number of channels check"),
    Warning(716, "sound descriptor sample size check"),
    Warning(717, "sound descriptor sample rate check"),
    Error(718, "timecode descriptor data format presence"),
    Error(719, "timecode descriptor time scale check"),
    Error(720, "timecode descriptor frame duration check"),
    Error(721, "timecode descriptor number of frames check"),
    Error(722, "stss atom entries absence"),
    Error(723, "stss atom entries check"),
    Error(725, "stsz atom sample size entries check"),
    Error(726, "stts atom entries absence"),
    Error(727, "stts atom sample count check"),
    Warning(728, "stts atom sample duration check"),
    Error(729, "tkhd atom TrackID check"),
    // Fixed: the operator can neither switch it off nor change its type.
    {730, "Atom with zero length check", rtError, -1, "Atom with zero length check", 0, 0},
};

// The values are matched to the fields by position, and the first five are all strings, so two
// swapped ones would still compile. Objects in one source file are initialised in the order they
// are defined, which is why the rules named here stand above. The registry path is escaped for C++
// and ends with a backslash.
const TModuleParameters kMovrexParameters{
    "TMovrex",
    "TQuickTimeValidationThread",
    "Movrex",
    "Movrex Setup",
    "Software\\Korbelt\\Korbelt\\Modules\\Movrex\\",
    kMovrexModuleID,
    kMovrexRules,
    IsQT,
    CreateMovrexJob,
};
