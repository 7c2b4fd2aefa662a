#pragma once
// The structural validator: walks the atom tree the parser built and reports
// what is missing or out of range in the movie structure (rules 600 to 612
// and 700 to 729): the top-level atoms, the movie header, every track, its
// media, media information, sample descriptions and sample tables.

#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_map>

#include "modules/frame/ValidationSettings.h"
#include "modules/movrex/MovrexReportTarget.h"
#include "modules/movrex/QTBaseAtom.h"

class TQTstsdAtom;

class TQuickTimeFileValidator {
 public:
  HRESULT SetReportFunction(TReportFunction function, void* context);
  // The request to give the check up (the worker is being freed): the walks
  // look at it between atoms and between entries and end there.
  void SetCancelRequest(std::stop_token request) { cancel_ = std::move(request); }
  // E_FAIL without a report callback: the line is dropped and the checks go on.
  HRESULT Report(int32_t moduleID, int32_t reportType, const std::string& text, int32_t ruleID) const;

  // The entry point, on the parser's root atom.
  HRESULT ValidateMainQTAtom(const TQTBaseAtom* root);

  HRESULT ValidatemvhdAtom(const TQTBaseAtom* atom);
  HRESULT ValidatetrakAtom(const TQTBaseAtom* atom);
  HRESULT ValidatetkhdAtom(const TQTBaseAtom* atom);
  HRESULT ValidatemdiaAtom(const TQTBaseAtom* atom);
  HRESULT ValidatemdhdAtom(const TQTBaseAtom* atom);
  HRESULT ValidateminfAtom(const TQTBaseAtom* atom);
  HRESULT ValidatestblAtom(const TQTBaseAtom* atom);
  HRESULT ValidatestsdAtom(const TQTBaseAtom* atom);
  HRESULT ValidatesttsAtom(const TQTBaseAtom* atom);
  HRESULT ValidatestssAtom(const TQTBaseAtom* atom);
  HRESULT ValidatestscAtom(const TQTBaseAtom* atom);
  HRESULT ValidatestszAtom(const TQTBaseAtom* atom);
  HRESULT ValidatestcoAtom(const TQTBaseAtom* atom);
  HRESULT Validateco64Atom(const TQTBaseAtom* atom);

 private:
  // `text` + the atom's path text, with the rule's type.
  void ReportAtom(int32_t reportType, int32_t ruleID, const std::string& text, const TQTBaseAtom& atom) const;
  // The same with the atom's path text made beforehand.
  void ReportAtom(int32_t reportType, int32_t ruleID, const std::string& text, const std::string& path) const;
  void ValidateMovie(const TQTBaseAtom& movie);
  void ValidateVideoDescriptions(const TQTstsdAtom& stsd);
  void ValidateSoundDescriptions(const TQTstsdAtom& stsd);
  void ValidateTimecodeDescriptions(const TQTstsdAtom& stsd);

  bool Cancelled() const { return cancel_.stop_requested(); }

  TMovrexReportTarget reportTarget_{"TQuickTimeFileValidator"};
  std::stop_token cancel_;
  bool MdatSeen = false;
  int32_t TrakCount = 0;
  // While a movie's children are checked: the movie, and how many of its
  // tracks have each first track ID.
  const TQTBaseAtom* movie_ = nullptr;
  std::unordered_map<uint32_t, int64_t> movieTrackIDs_;
};
