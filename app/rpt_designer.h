// TRptDesigner: the report designer component of the main form.
//
// It holds the designer's defaults (script language, font, page margins,
// paper size and orientation for new pages, the page background gradient,
// the template file extension, restrictions) and, while it exists, is the
// designer every TRptReport::DesignReport opens: its constructor installs
// the process-wide designer hook (report/rpt_report.h) and its destructor
// removes it again.  Only one designer component should exist at a time;
// the newest one wins.
//
// The designer window itself is TDesignerWindow (app/designer_window.h).
// DesignReport opens it over the active window and, with Modal, returns
// when the user closes it.  Without Modal it is shown modally as well: the
// tool has no other way to keep a report and its designer apart.
//
// Not thread-safe; user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/persistent.h"
#include "report/rpt_graphics.h"

namespace quire {

class TRptReport;

// What the designer's user may not do (a set).
enum TRptDesignerRestriction : uint8_t {
  drDontInsertObject,
  drDontDeleteObject,
  drDontCreatePage,
  drDontDeletePage,
  drDontCreateReport,
  drDontLoadReport,
  drDontSaveReport,
  drDontPreviewReport,
  drDontEditVariables,
  drDontChangeReportOptions,
  drDontEditReportData,
  drDontShowRecentFiles,
  drDontEditReportScript,
  drDontEditInternalDatasets,
  drDontChangeProperties,
};
const TEnumInfo& DesignerRestrictionInfo();

class TRptDesigner : public TComponent {
  QUIRE_PERSISTENT(TRptDesigner)

public:
  explicit TRptDesigner(TComponent* AOwner = nullptr);
  ~TRptDesigner() override;

  const std::string& DefaultScriptLanguage() const { return FDefaultScriptLanguage; }
  void SetDefaultScriptLanguage(const std::string& Value) { FDefaultScriptLanguage = Value; }
  TRptFont* DefaultFont() { return &FDefaultFont; }
  double DefaultLeftMargin() const { return FDefaultLeftMargin; }
  void SetDefaultLeftMargin(double Value) { FDefaultLeftMargin = Value; }
  double DefaultRightMargin() const { return FDefaultRightMargin; }
  void SetDefaultRightMargin(double Value) { FDefaultRightMargin = Value; }
  double DefaultTopMargin() const { return FDefaultTopMargin; }
  void SetDefaultTopMargin(double Value) { FDefaultTopMargin = Value; }
  double DefaultBottomMargin() const { return FDefaultBottomMargin; }
  void SetDefaultBottomMargin(double Value) { FDefaultBottomMargin = Value; }
  int32_t DefaultPaperSize() const { return FDefaultPaperSize; }
  void SetDefaultPaperSize(int32_t Value) { FDefaultPaperSize = Value; }
  TPrinterOrientation DefaultOrientation() const { return FDefaultOrientation; }
  void SetDefaultOrientation(TPrinterOrientation Value) { FDefaultOrientation = Value; }
  TColor GradientStart() const { return FGradientStart; }
  void SetGradientStart(TColor Value) { FGradientStart = Value; }
  TColor GradientEnd() const { return FGradientEnd; }
  void SetGradientEnd(TColor Value) { FGradientEnd = Value; }
  // The extension of template files, without the dot.
  const std::string& TemplatesExt() const { return FTemplatesExt; }
  void SetTemplatesExt(const std::string& Value) { FTemplatesExt = Value; }
  uint32_t Restrictions() const { return FRestrictions; }
  void SetRestrictions(uint32_t Value) { FRestrictions = Value; }
  bool Restricted(TRptDesignerRestriction R) const { return (FRestrictions >> R) & 1u; }
  bool RTLLanguage() const { return FRTLLanguage; }
  void SetRTLLanguage(bool Value) { FRTLLanguage = Value; }
  bool MemoParentFont() const { return FMemoParentFont; }
  void SetMemoParentFont(bool Value) { FMemoParentFont = Value; }

  // Opens the designer window on Report (what the designer hook calls).
  void Design(TRptReport& Report, bool Modal);

private:
  std::string FDefaultScriptLanguage = "PascalScript";
  TRptFont FDefaultFont;
  double FDefaultLeftMargin = 10;
  double FDefaultRightMargin = 10;
  double FDefaultTopMargin = 10;
  double FDefaultBottomMargin = 10;
  int32_t FDefaultPaperSize = 9;
  TPrinterOrientation FDefaultOrientation = poPortrait;
  TColor FGradientStart = clWindow;
  TColor FGradientEnd = 11982554;
  std::string FTemplatesExt = "qrt";
  uint32_t FRestrictions = 0;
  bool FRTLLanguage = false;
  bool FMemoParentFont = false;
};

// Installs the report pack's dialogs for the desktop tool: the error
// display (a message box through app/exception_display.h) and the password
// dialog (a password input box).
void InstallReportDialogs();

}  // namespace quire
