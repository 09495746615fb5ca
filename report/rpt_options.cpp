/*
 * Describes the four option groups of a report to the class registry and implements their copy and
 * reset operations. Each StaticClassInfo builds its property table once, as a function-local
 * static, from the header's getters and setters, naming each attribute and, for most, a default.
 * The enum and set properties take their names from the *Info functions above. Assign copies a
 * whole group, AssignTemplateValues copies only the values a template may change, and Clear
 * returns a group to the report's empty state.
 */
#include "report/rpt_options.h"

#include "platform/class_registry.h"
#include "platform/date_time.h"

namespace quire {

// Built once on first call. The names follow the enum's order, so a name's position is its numeric
// value; a value added to TRptSilentMode must be added here at the same place.
const TEnumInfo& SilentModeInfo() {
  static const TEnumInfo info{"TRptSilentMode", {"simMessageBoxes", "simSilent", "simReThrow"}};
  return info;
}

// Names the bits of the Buttons set: position n is bit 1<<n, so pbPrint is bit 0 and pbSelection
// bit 16. The default mask is (1<<12)-1 = 4095, bits 0 to 11, which leaves the pbNo* flags, pbCopy
// and pbSelection off.
const TEnumInfo& PreviewButtonInfo() {
  static const TEnumInfo info{"TRptPreviewButton",
                              {"pbPrint", "pbLoad", "pbSave", "pbExport", "pbZoom", "pbFind", "pbOutline",
                               "pbPageSetup", "pbTools", "pbEdit", "pbNavigator", "pbExportQuick", "pbNoClose",
                               "pbNoFullScreen", "pbNoEmail", "pbCopy", "pbSelection"}};
  return info;
}

const TEnumInfo& ZoomModeInfo() {
  static const TEnumInfo info{"TRptZoomMode", {"zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages"}};
  return info;
}

const TEnumInfo& PrintPagesInfo() {
  static const TEnumInfo info{"TRptPrintPages", {"ppAll", "ppOdd", "ppEven"}};
  return info;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptEngineOptions::StaticClassInfo() {
  using T = TRptEngineOptions;
  // The defaults here repeat the field initializers in the header (ConvertNulls true, MaxMemSize
  // 10, SilentMode simMessageBoxes), so a changed default must be changed in both places. TempDir
  // is registered without one.
  static const TClassInfo info = TClassBuilder<T, TPersistent>("TRptEngineOptions")
                                     .Boolean("ConvertNulls", &T::ConvertNulls, &T::SetConvertNulls, true)
                                     .Boolean("DoublePass", &T::DoublePass, &T::SetDoublePass, false)
                                     .Boolean("EnableThreadSafe", &T::EnableThreadSafe, &T::SetEnableThreadSafe, false)
                                     .Boolean("IgnoreDevByZero", &T::IgnoreDevByZero, &T::SetIgnoreDevByZero, false)
                                     .Boolean("IgnoreExprError", &T::IgnoreExprError, &T::SetIgnoreExprError, false)
                                     .Integer("MaxMemSize", &T::MaxMemSize, &T::SetMaxMemSize, 10)
                                     .Boolean("PrintIfEmpty", &T::PrintIfEmpty, &T::SetPrintIfEmpty, true)
                                     .Enum("SilentMode", SilentModeInfo(), &T::SilentMode, &T::SetSilentMode,
                                           simMessageBoxes)
                                     .String("TempDir", &T::TempDir, &T::SetTempDir)
                                     .Boolean("UseFileCache", &T::UseFileCache, &T::SetUseFileCache, false)
                                     .Boolean("UseGlobalDataSetList", &T::UseGlobalDataSetList,
                                              &T::SetUseGlobalDataSetList, true)
                                     .Build();
  return info;
}

// Copies all eleven fields, including SilentMode, TempDir and MaxMemSize. A field added to the
// class needs a line here too, or Assign leaves it unchanged.
void TRptEngineOptions::Assign(const TRptEngineOptions& Source) {
  FConvertNulls = Source.FConvertNulls;
  FDoublePass = Source.FDoublePass;
  FEnableThreadSafe = Source.FEnableThreadSafe;
  FIgnoreDevByZero = Source.FIgnoreDevByZero;
  FIgnoreExprError = Source.FIgnoreExprError;
  FMaxMemSize = Source.FMaxMemSize;
  FPrintIfEmpty = Source.FPrintIfEmpty;
  FSilentMode = Source.FSilentMode;
  FTempDir = Source.FTempDir;
  FUseFileCache = Source.FUseFileCache;
  FUseGlobalDataSetList = Source.FUseGlobalDataSetList;
}

// SilentMode, EnableThreadSafe, MaxMemSize, TempDir, UseFileCache and UseGlobalDataSetList keep
// the values the application set.
void TRptEngineOptions::AssignTemplateValues(const TRptEngineOptions& Source) {
  FConvertNulls = Source.FConvertNulls;
  FIgnoreDevByZero = Source.FIgnoreDevByZero;
  FIgnoreExprError = Source.FIgnoreExprError;
  FDoublePass = Source.FDoublePass;
  FPrintIfEmpty = Source.FPrintIfEmpty;
}

// Restores the field initializers of ConvertNulls and three other flags only. PrintIfEmpty and the
// values AssignTemplateValues leaves alone are not touched.
void TRptEngineOptions::Clear() {
  FConvertNulls = true;
  FIgnoreDevByZero = false;
  FIgnoreExprError = false;
  FDoublePass = false;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptPreviewOptions::StaticClassInfo() {
  using T = TRptPreviewOptions;
  // Zoom is registered without a default. The Buttons default is the kDefaultPreviewButtons mask,
  // 4095.
  static const TClassInfo info =
      TClassBuilder<T, TPersistent>("TRptPreviewOptions")
          .Boolean("AllowEdit", &T::AllowEdit, &T::SetAllowEdit, true)
          .Set("Buttons", PreviewButtonInfo(), &T::Buttons, &T::SetButtons, kDefaultPreviewButtons)
          .Boolean("Maximized", &T::Maximized, &T::SetMaximized, true)
          .Boolean("MDIChild", &T::MDIChild, &T::SetMDIChild, false)
          .Boolean("Modal", &T::Modal, &T::SetModal, true)
          .Boolean("OutlineExpand", &T::OutlineExpand, &T::SetOutlineExpand, true)
          .Boolean("OutlineVisible", &T::OutlineVisible, &T::SetOutlineVisible, false)
          .Integer("OutlineWidth", &T::OutlineWidth, &T::SetOutlineWidth, 120)
          .Integer("PagesInCache", &T::PagesInCache, &T::SetPagesInCache, 50)
          .Boolean("ShowCaptions", &T::ShowCaptions, &T::SetShowCaptions, false)
          .Boolean("ThumbnailVisible", &T::ThumbnailVisible, &T::SetThumbnailVisible, false)
          .Float("Zoom", &T::Zoom, &T::SetZoom)
          .Enum("ZoomMode", ZoomModeInfo(), &T::ZoomMode, &T::SetZoomMode, zmDefault)
          .Build();
  return info;
}

// Copies all thirteen fields, the window and button settings as well as the five template values.
void TRptPreviewOptions::Assign(const TRptPreviewOptions& Source) {
  FAllowEdit = Source.FAllowEdit;
  FButtons = Source.FButtons;
  FMaximized = Source.FMaximized;
  FMDIChild = Source.FMDIChild;
  FModal = Source.FModal;
  FOutlineExpand = Source.FOutlineExpand;
  FOutlineVisible = Source.FOutlineVisible;
  FOutlineWidth = Source.FOutlineWidth;
  FPagesInCache = Source.FPagesInCache;
  FShowCaptions = Source.FShowCaptions;
  FThumbnailVisible = Source.FThumbnailVisible;
  FZoom = Source.FZoom;
  FZoomMode = Source.FZoomMode;
}

// AllowEdit, Buttons, Maximized, MDIChild, Modal, ShowCaptions, Zoom and ZoomMode keep the
// application's values.
void TRptPreviewOptions::AssignTemplateValues(const TRptPreviewOptions& Source) {
  FOutlineVisible = Source.FOutlineVisible;
  FOutlineWidth = Source.FOutlineWidth;
  FOutlineExpand = Source.FOutlineExpand;
  FPagesInCache = Source.FPagesInCache;
  FThumbnailVisible = Source.FThumbnailVisible;
}

// Sets the five template values to their field initializers (OutlineWidth 120, PagesInCache 50).
// These numbers must stay equal to those in the header and the registry.
void TRptPreviewOptions::Clear() {
  FOutlineExpand = true;
  FOutlineVisible = false;
  FOutlineWidth = 120;
  FPagesInCache = 50;
  FThumbnailVisible = false;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptPrintOptions::StaticClassInfo() {
  using T = TRptPrintOptions;
  // PageNumbers, Printer and PrintOnSheet are registered without a default value.
  static const TClassInfo info = TClassBuilder<T, TPersistent>("TRptPrintOptions")
                                     .Boolean("Collate", &T::Collate, &T::SetCollate, true)
                                     .Integer("Copies", &T::Copies, &T::SetCopies, 1)
                                     .String("PageNumbers", &T::PageNumbers, &T::SetPageNumbers)
                                     .Enum("PrintPages", PrintPagesInfo(), &T::PrintPages, &T::SetPrintPages, ppAll)
                                     .String("Printer", &T::Printer, &T::SetPrinter)
                                     .Integer("PrintOnSheet", &T::PrintOnSheet, &T::SetPrintOnSheet)
                                     .Boolean("Reverse", &T::Reverse, &T::SetReverse, false)
                                     .Boolean("ShowDialog", &T::ShowDialog, &T::SetShowDialog, true)
                                     .Build();
  return info;
}

// Copies all eight fields. The print options have neither a template subset nor a Clear.
void TRptPrintOptions::Assign(const TRptPrintOptions& Source) {
  FCollate = Source.FCollate;
  FCopies = Source.FCopies;
  FPageNumbers = Source.FPageNumbers;
  FPrintPages = Source.FPrintPages;
  FPrinter = Source.FPrinter;
  FPrintOnSheet = Source.FPrintOnSheet;
  FReverse = Source.FReverse;
  FShowDialog = Source.FShowDialog;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptReportOptions::StaticClassInfo() {
  using T = TRptReportOptions;
  // PrevPassword, HiddenPassword and Info are not in this table. CreateDate and LastChange go
  // through the registry as plain floats holding the day count.
  static const TClassInfo info = TClassBuilder<T, TPersistent>("TRptReportOptions")
                                     .String("Author", &T::Author, &T::SetAuthor)
                                     .Boolean("Compressed", &T::Compressed, &T::SetCompressed, false)
                                     .String("ConnectionName", &T::ConnectionName, &T::SetConnectionName)
                                     .Float("CreateDate", &T::CreateDate, &T::SetCreateDate)
                                     .Object("Description", &T::Description, nullptr)
                                     .String("InitString", &T::InitString, &T::SetInitString)
                                     .Float("LastChange", &T::LastChange, &T::SetLastChange)
                                     .String("Name", &T::Name, &T::SetName)
                                     .String("Password", &T::Password, &T::SetPassword)
                                     .String("VersionBuild", &T::VersionBuild, &T::SetVersionBuild)
                                     .String("VersionMajor", &T::VersionMajor, &T::SetVersionMajor)
                                     .String("VersionMinor", &T::VersionMinor, &T::SetVersionMinor)
                                     .String("VersionRelease", &T::VersionRelease, &T::SetVersionRelease)
                                     .Build();
  return info;
}

// The chained assignment gives both dates the same single Now() value, so a new report starts with
// equal creation and change times rather than the initializers' 0.
TRptReportOptions::TRptReportOptions() { FCreateDate = FLastChange = Now(); }

void TRptReportOptions::Clear() {
  FConnectionName.clear();
  FInitString.clear();
  FName.clear();
  FPassword.clear();
  FPrevPassword.clear();
  // With Info set, only the descriptive data is wanted, so author, description, versions,
  // Compressed and both dates are kept. HiddenPassword is not cleared in either case.
  if (FInfo) return;
  FAuthor.clear();
  FDescription.Clear();
  FVersionBuild.clear();
  FVersionMajor.clear();
  FVersionMinor.clear();
  FVersionRelease.clear();
  FCompressed = false;
  // One Now() call serves both dates, as in the constructor, so the two stay equal.
  FCreateDate = FLastChange = Now();
}

}  // namespace quire
