// The option objects of a report: engine, preview, print and report
// options.  Each is a nested persistent object of the report and travels in
// the report's element as dotted attributes (EngineOptions.DoublePass="True").
//
// What a template load may change and what it keeps (see TRptReport in
// report/rpt_report.h): of the engine options only ConvertNulls,
// IgnoreDevByZero, IgnoreExprError, DoublePass and PrintIfEmpty come from a
// template; of the preview options only OutlineVisible, OutlineWidth,
// OutlineExpand, PagesInCache and ThumbnailVisible.  AssignTemplateValues
// copies exactly those, Assign everything.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/persistent.h"

namespace quire {

// How the report shows errors (see TRptReport::ShowErrors).
enum TRptSilentMode : uint8_t { simMessageBoxes, simSilent, simReThrow };
const TEnumInfo& SilentModeInfo();

class TRptEngineOptions : public TPersistent {
  QUIRE_PERSISTENT(TRptEngineOptions)

public:
  TRptEngineOptions() = default;

  bool ConvertNulls() const { return FConvertNulls; }
  void SetConvertNulls(bool Value) { FConvertNulls = Value; }
  bool DoublePass() const { return FDoublePass; }
  void SetDoublePass(bool Value) { FDoublePass = Value; }
  // Template reading runs under one process-wide lock.
  bool EnableThreadSafe() const { return FEnableThreadSafe; }
  void SetEnableThreadSafe(bool Value) { FEnableThreadSafe = Value; }
  bool IgnoreDevByZero() const { return FIgnoreDevByZero; }
  void SetIgnoreDevByZero(bool Value) { FIgnoreDevByZero = Value; }
  bool IgnoreExprError() const { return FIgnoreExprError; }
  void SetIgnoreExprError(bool Value) { FIgnoreExprError = Value; }
  int32_t MaxMemSize() const { return FMaxMemSize; }
  void SetMaxMemSize(int32_t Value) { FMaxMemSize = Value; }
  bool PrintIfEmpty() const { return FPrintIfEmpty; }
  void SetPrintIfEmpty(bool Value) { FPrintIfEmpty = Value; }
  TRptSilentMode SilentMode() const { return FSilentMode; }
  void SetSilentMode(TRptSilentMode Value) { FSilentMode = Value; }
  const std::string& TempDir() const { return FTempDir; }
  void SetTempDir(const std::string& Value) { FTempDir = Value; }
  bool UseFileCache() const { return FUseFileCache; }
  void SetUseFileCache(bool Value) { FUseFileCache = Value; }
  bool UseGlobalDataSetList() const { return FUseGlobalDataSetList; }
  void SetUseGlobalDataSetList(bool Value) { FUseGlobalDataSetList = Value; }

  void Assign(const TRptEngineOptions& Source);
  // The five values a template sets.
  void AssignTemplateValues(const TRptEngineOptions& Source);
  // The report's empty state (PrintIfEmpty is left alone).
  void Clear();

private:
  bool FConvertNulls = true;
  bool FDoublePass = false;
  bool FEnableThreadSafe = false;
  bool FIgnoreDevByZero = false;
  bool FIgnoreExprError = false;
  int32_t FMaxMemSize = 10;
  bool FPrintIfEmpty = true;
  TRptSilentMode FSilentMode = simMessageBoxes;
  std::string FTempDir;
  bool FUseFileCache = false;
  bool FUseGlobalDataSetList = true;
};

// Buttons of the preview window (a set).
enum TRptPreviewButton : uint8_t {
  pbPrint,
  pbLoad,
  pbSave,
  pbExport,
  pbZoom,
  pbFind,
  pbOutline,
  pbPageSetup,
  pbTools,
  pbEdit,
  pbNavigator,
  pbExportQuick,
  pbNoClose,
  pbNoFullScreen,
  pbNoEmail,
  pbCopy,
  pbSelection,
};
const TEnumInfo& PreviewButtonInfo();
// pbPrint through pbExportQuick.
inline constexpr uint32_t kDefaultPreviewButtons = (1u << (pbExportQuick + 1)) - 1;

enum TRptZoomMode : uint8_t { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
const TEnumInfo& ZoomModeInfo();

class TRptPreviewOptions : public TPersistent {
  QUIRE_PERSISTENT(TRptPreviewOptions)

public:
  TRptPreviewOptions() = default;

  bool AllowEdit() const { return FAllowEdit; }
  void SetAllowEdit(bool Value) { FAllowEdit = Value; }
  uint32_t Buttons() const { return FButtons; }
  void SetButtons(uint32_t Value) { FButtons = Value; }
  bool Maximized() const { return FMaximized; }
  void SetMaximized(bool Value) { FMaximized = Value; }
  bool MDIChild() const { return FMDIChild; }
  void SetMDIChild(bool Value) { FMDIChild = Value; }
  bool Modal() const { return FModal; }
  void SetModal(bool Value) { FModal = Value; }
  bool OutlineExpand() const { return FOutlineExpand; }
  void SetOutlineExpand(bool Value) { FOutlineExpand = Value; }
  bool OutlineVisible() const { return FOutlineVisible; }
  void SetOutlineVisible(bool Value) { FOutlineVisible = Value; }
  int32_t OutlineWidth() const { return FOutlineWidth; }
  void SetOutlineWidth(int32_t Value) { FOutlineWidth = Value; }
  int32_t PagesInCache() const { return FPagesInCache; }
  void SetPagesInCache(int32_t Value) { FPagesInCache = Value; }
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool Value) { FShowCaptions = Value; }
  bool ThumbnailVisible() const { return FThumbnailVisible; }
  void SetThumbnailVisible(bool Value) { FThumbnailVisible = Value; }
  double Zoom() const { return FZoom; }
  void SetZoom(double Value) { FZoom = Value; }
  TRptZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TRptZoomMode Value) { FZoomMode = Value; }

  void Assign(const TRptPreviewOptions& Source);
  // The five values a template sets.
  void AssignTemplateValues(const TRptPreviewOptions& Source);
  // The report's empty state of the five template values.
  void Clear();

private:
  bool FAllowEdit = true;
  uint32_t FButtons = kDefaultPreviewButtons;
  bool FMaximized = true;
  bool FMDIChild = false;
  bool FModal = true;
  bool FOutlineExpand = true;
  bool FOutlineVisible = false;
  int32_t FOutlineWidth = 120;
  int32_t FPagesInCache = 50;
  bool FShowCaptions = false;
  bool FThumbnailVisible = false;
  double FZoom = 1.0;
  TRptZoomMode FZoomMode = zmDefault;
};

enum TRptPrintPages : uint8_t { ppAll, ppOdd, ppEven };
const TEnumInfo& PrintPagesInfo();

class TRptPrintOptions : public TPersistent {
  QUIRE_PERSISTENT(TRptPrintOptions)

public:
  TRptPrintOptions() = default;

  bool Collate() const { return FCollate; }
  void SetCollate(bool Value) { FCollate = Value; }
  int32_t Copies() const { return FCopies; }
  void SetCopies(int32_t Value) { FCopies = Value; }
  const std::string& PageNumbers() const { return FPageNumbers; }
  void SetPageNumbers(const std::string& Value) { FPageNumbers = Value; }
  TRptPrintPages PrintPages() const { return FPrintPages; }
  void SetPrintPages(TRptPrintPages Value) { FPrintPages = Value; }
  // The printer's name; "Default" is the system's default printer.
  const std::string& Printer() const { return FPrinter; }
  void SetPrinter(const std::string& Value) { FPrinter = Value; }
  int32_t PrintOnSheet() const { return FPrintOnSheet; }
  void SetPrintOnSheet(int32_t Value) { FPrintOnSheet = Value; }
  bool Reverse() const { return FReverse; }
  void SetReverse(bool Value) { FReverse = Value; }
  bool ShowDialog() const { return FShowDialog; }
  void SetShowDialog(bool Value) { FShowDialog = Value; }

  void Assign(const TRptPrintOptions& Source);

private:
  bool FCollate = true;
  int32_t FCopies = 1;
  std::string FPageNumbers;
  TRptPrintPages FPrintPages = ppAll;
  std::string FPrinter = "Default";
  int32_t FPrintOnSheet = 0;
  bool FReverse = false;
  bool FShowDialog = true;
};

// Descriptive data of a report and its password.
//
// The password is held in clear text while the report is in memory; a
// template carries it scrambled (see TRptReport::SaveToStream).
// PrevPassword is the last password accepted or written (not asked again);
// HiddenPassword is one the application supplies in advance.  Neither is
// stored in templates.
class TRptReportOptions : public TPersistent {
  QUIRE_PERSISTENT(TRptReportOptions)

public:
  TRptReportOptions();

  const std::string& Author() const { return FAuthor; }
  void SetAuthor(const std::string& Value) { FAuthor = Value; }
  bool Compressed() const { return FCompressed; }
  void SetCompressed(bool Value) { FCompressed = Value; }
  const std::string& ConnectionName() const { return FConnectionName; }
  void SetConnectionName(const std::string& Value) { FConnectionName = Value; }
  // Day counts from 1899-12-30.
  double CreateDate() const { return FCreateDate; }
  void SetCreateDate(double Value) { FCreateDate = Value; }
  TStrings* Description() { return &FDescription; }
  const std::string& InitString() const { return FInitString; }
  void SetInitString(const std::string& Value) { FInitString = Value; }
  double LastChange() const { return FLastChange; }
  void SetLastChange(double Value) { FLastChange = Value; }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  const std::string& VersionBuild() const { return FVersionBuild; }
  void SetVersionBuild(const std::string& Value) { FVersionBuild = Value; }
  const std::string& VersionMajor() const { return FVersionMajor; }
  void SetVersionMajor(const std::string& Value) { FVersionMajor = Value; }
  const std::string& VersionMinor() const { return FVersionMinor; }
  void SetVersionMinor(const std::string& Value) { FVersionMinor = Value; }
  const std::string& VersionRelease() const { return FVersionRelease; }
  void SetVersionRelease(const std::string& Value) { FVersionRelease = Value; }

  // Not stored in templates.
  const std::string& PrevPassword() const { return FPrevPassword; }
  void SetPrevPassword(const std::string& Value) { FPrevPassword = Value; }
  const std::string& HiddenPassword() const { return FHiddenPassword; }
  void SetHiddenPassword(const std::string& Value) { FHiddenPassword = Value; }
  // Set while only the descriptive data of a template is wanted: a load
  // then keeps these and leaves the report empty.
  bool Info() const { return FInfo; }
  void SetInfo(bool Value) { FInfo = Value; }

  // The report's empty state: connection name, init string, name, password
  // and previous password cleared; unless Info is set also author,
  // description, version texts cleared, Compressed false and both dates the
  // current time.
  void Clear();

private:
  std::string FAuthor;
  bool FCompressed = false;
  std::string FConnectionName;
  double FCreateDate = 0;
  TStrings FDescription;
  std::string FInitString;
  double FLastChange = 0;
  std::string FName;
  std::string FPassword;
  std::string FPrevPassword;
  std::string FHiddenPassword;
  bool FInfo = false;
  std::string FVersionBuild;
  std::string FVersionMajor;
  std::string FVersionMinor;
  std::string FVersionRelease;
};

}  // namespace quire
