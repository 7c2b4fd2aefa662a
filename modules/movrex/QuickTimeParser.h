#pragma once
// Reading a QuickTime or ISO base media file: the sniffer IsQT, and the
// parser that walks the top-level atoms, reads the structural ones whole
// into an atom tree and reports the file's media information.
//
// The walk steps over media data ("mdat") and every other atom it does not
// read by seeking, so that a file of many gigabytes costs a few reads. An
// atom is read whole into a buffer of the bytes it has in the file (never
// more than its declared size, never more than the file holds): a size field
// cannot make the parser allocate more than the file's length.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "modules/frame/ValidationSettings.h"
#include "modules/movrex/MovrexReportTarget.h"
#include "modules/movrex/QTBaseAtom.h"
#include "modules/movrex/QTUtils.h"
#include "platform/BinaryFile.h"

// Reads the header of the atom at `position` of the file.
THeaderRead ReadAtomHeader(const TBinaryFile& file, int64_t position, TAtomHeader& header);

// True when one of the file's first 31 top-level atoms is a "moov" or an
// "mdat".
bool IsQT(const std::string& fileName);

class TQuickTimeParser {
 public:
  // A top-level atom of this size or more is kept as header only.
  static constexpr int64_t kMaxAtomReadLength = int64_t{1} << 31;

  TQuickTimeParser() = default;
  ~TQuickTimeParser();
  TQuickTimeParser(const TQuickTimeParser&) = delete;
  TQuickTimeParser& operator=(const TQuickTimeParser&) = delete;

  // Builds the atom tree of the file and reports its faults and media
  // information. S_OK also when the walk ended at a reported fault; E_FAIL
  // when the file cannot be opened or a failure was caught, and when
  // `cancel` was requested: the walks look at it between atoms and end
  // there, leaving the tree read so far, without the media information.
  HRESULT LoadFile(const std::string& fileName, std::stop_token cancel = {});
  // Frees the file and the tree; the duration goes back to 0.
  HRESULT UnloadFile();

  HRESULT SetReportFunction(TReportFunction function, void* context);
  HRESULT Report(int32_t moduleID, int32_t reportType, const std::string& text, int32_t ruleID) const;

  // The top-level atoms as children, in file order; null before a load.
  TQTBaseAtom* GetRootAtom() const { return RootAtom.get(); }
  // The movie duration in seconds; 0 until a movie header with a time scale.
  long double GetDuration() const { return Duration; }

 private:
  enum class TStep { Next, End };

  TStep LoadTopLevelAtom(const TAtomHeader& header, int64_t fileSize);
  // Reads the atom whole from the bytes the file has and adds it to the root.
  void ReadWholeAtom(const TAtomHeader& header, std::unique_ptr<TQTBaseAtom> atom, int64_t available);
  void ReportTooLarge(const TAtomHeader& header) const;
  // The order index of the root's last child.
  void ReportIndex(int32_t ruleID, const char* format) const;
  void AddHeaderOnlyAtom(const TAtomHeader& header);
  void ReportPosition(int32_t ruleID, const char* format, int64_t position) const;
  void ReportMediaInformation();

  std::unique_ptr<TBinaryFile> FileStream;
  std::unique_ptr<TQTBaseAtom> RootAtom;
  TMovrexReportTarget reportTarget_{"TQuickTimeParser"};
  long double Duration = 0;
  TQTBaseAtom* lastMovie_ = nullptr;
};
