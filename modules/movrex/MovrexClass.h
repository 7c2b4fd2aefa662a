#pragma once
// The structural validator: walks the atom tree the parser built and reports
// what is missing or out of range in the movie structure (rules 600 to 612
// and 700 to 729): the top-level atoms, the movie header, every track, its
// media, media information, sample descriptions and sample tables.

#include <cstdint>
#include <string>

#include "modules/frame/ValidationSettings.h"
#include "modules/movrex/MovrexReportTarget.h"
#include "modules/movrex/QTBaseAtom.h"

class TQTstsdAtom;

class TQuickTimeFileValidator {
 public:
  HRESULT SetReportFunction(TReportFunction function, void* context);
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
  void ValidateMovie(const TQTBaseAtom& movie);
  void ValidateVideoDescriptions(const TQTstsdAtom& stsd);
  void ValidateSoundDescriptions(const TQTstsdAtom& stsd);
  void ValidateTimecodeDescriptions(const TQTstsdAtom& stsd);

  TMovrexReportTarget reportTarget_{"TQuickTimeFileValidator"};
  bool MdatSeen = false;
  int32_t TrakCount = 0;
};
