// TRptReport: the report component.  It holds one report (its pages, bands
// and views, its datasets, variables and styles, its options and script)
// and reads and writes it as a template (report/xml_serializer.h).
//
// Ownership.  The report owns every object of its tree (see
// report/xml_component.h).  Datasets used by the report usually belong to
// the application (a form); the report refers to them by weak handles and
// finds them by name among the components of its own owner.
//
// Load and save:
//   LoadFromFile(FileName, ExceptionIfNotFound)
//       clears the report; a missing file returns false (or, with
//       ExceptionIfNotFound, raises EFOpenError); otherwise loads the file
//       through a file transport.  Returns true when the template was
//       loaded; false also when the load failed (LoadFailed()) and when the
//       load was deferred because the report is busy.
//   LoadFromStream(Stream)
//       reads a template; it never raises for what the template holds:
//       malformed XML and stream errors end the load, their message goes to
//       Errors() and LoadFailed() becomes true; unknown classes and bad
//       values are collected in Errors() and the rest loads.  At the end
//       the errors are shown once through the error display (SilentMode of
//       the engine options: a message box through OnShowError or the
//       process-wide display, nothing, or an Exception).  A template cannot
//       change the application settings (IniFile, ShowProgress,
//       OldStyleProgress, StoreInDFM, the preview component) nor the engine
//       and preview options other than the five each (report/rpt_options.h).
//   SaveToFile(FileName)
//       writes the whole template to a temporary file beside FileName and
//       renames it over FileName only when it is complete; on any error the
//       old file is untouched and the error passes to the caller.
//   SaveToStream(Stream, ...)
//       writes the template; the password travels scrambled.
//
// Passwords.  A template with a password is opened only when the password
// is empty, equals PrevPassword or HiddenPassword (report options), or the
// password dialog (OnPasswordDialog or the process-wide one) returns it
// exactly; otherwise "Invalid password" is shown and the report is left
// empty (LoadFailed() true).
//
// Busy reports.  While the engine or the script runs or the report is
// being prepared (SetEngineRunning, SetScriptRunning, SetPreparing), loads
// are deferred (report/rpt_delayed_commands.h) and run by FinishPreparing.
//
// Not thread-safe; EnableThreadSafe (engine options) only serialises the
// reading of object trees between reports.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/streams.h"
#include "report/rpt_collections.h"
#include "report/rpt_dataset.h"
#include "report/rpt_delayed_commands.h"
#include "report/rpt_objects.h"
#include "report/rpt_options.h"
#include "report/rpt_transport.h"
#include "report/xml_component.h"
#include "report/xml_serializer.h"

namespace quire {

// The report pack's texts.
inline constexpr const char* kRptErrorsText = "Errors:";                  // clErrors
inline constexpr const char* kRptErrorCaption = "Error";                  // mbError
inline constexpr const char* kRptInvalidPasswordText = "Invalid password";
inline constexpr const char* kRptDecompressErrorText = "Decompression error";  // clDecompressError
inline constexpr const char* kRptDecryptErrorText = "Decryption error";        // clDecryptError
inline constexpr const char* kRptNoDesignerText = "No report designer is available";

// Shows an error text (a modal message box in the desktop tool).
using TRptErrorDisplay = std::function<void(const std::string& Text, const std::string& Caption)>;
// Asks for a password; false when cancelled.
using TRptPasswordDialog = std::function<bool(std::string& Password)>;
// Opens the designer on a report (modal: returns when it closes).
using TRptDesignerHook = std::function<void(class TRptReport& Report, bool Modal, bool MDIChild)>;

// Process-wide hooks the application installs at start-up.  Without an
// error display, errors are written to standard error; without a password
// dialog, protected templates are refused; without a designer hook,
// DesignReport raises kRptNoDesignerText.
void SetRptErrorDisplay(TRptErrorDisplay Display);
void SetRptPasswordDialog(TRptPasswordDialog Dialog);
void SetRptDesignerHook(TRptDesignerHook Hook);
bool RptDesignerAvailable();

// Registers every class of the report model with the class registry
// (idempotent; a report's constructor calls it).
void RegisterRptClasses();

class TRptReport : public TRptComponent {
  QUIRE_PERSISTENT(TRptReport)

public:
  explicit TRptReport(TComponent* AOwner = nullptr);
  ~TRptReport() override;

  bool IsReport() const override { return true; }

  // --- Published properties ---------------------------------------------------------
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string& Value) { FVersion = Value; }
  // Path of the parent template of an inherited report.
  const std::string& ParentReport() const { return FParentReport; }
  void SetParentReport(const std::string& Value) { FParentReport = Value; }
  // The main dataset.
  TRptDataSet* DataSet() const { return FDataSet.Get(); }
  void SetDataSet(TRptDataSet* Value);
  const std::string& DataSetName() const { return FDataSetName; }
  void SetDataSetName(const std::string& Value) { FDataSetName = Value; }
  bool DotMatrixReport() const { return FDotMatrixReport; }
  void SetDotMatrixReport(bool Value) { FDotMatrixReport = Value; }
  TRptEngineOptions* EngineOptions() { return &FEngineOptions; }
  const std::string& IniFile() const { return FIniFile; }
  void SetIniFile(const std::string& Value) { FIniFile = Value; }
  bool OldStyleProgress() const { return FOldStyleProgress; }
  void SetOldStyleProgress(bool Value) { FOldStyleProgress = Value; }
  TRptPreviewOptions* PreviewOptions() { return &FPreviewOptions; }
  TRptPrintOptions* PrintOptions() { return &FPrintOptions; }
  TRptReportOptions* ReportOptions() { return &FReportOptions; }
  const std::string& ScriptLanguage() const { return FScriptLanguage; }
  void SetScriptLanguage(const std::string& Value) { FScriptLanguage = Value; }
  TStrings* ScriptText() { return &FScriptText; }
  bool ShowProgress() const { return FShowProgress; }
  void SetShowProgress(bool Value) { FShowProgress = Value; }
  bool StoreInDFM() const { return FStoreInDFM; }
  void SetStoreInDFM(bool Value) { FStoreInDFM = Value; }
  // Script handler names.
  const std::string& OnRunDialogs() const { return FOnRunDialogs; }
  void SetOnRunDialogs(const std::string& Value) { FOnRunDialogs = Value; }
  const std::string& OnStartReport() const { return FOnStartReport; }
  void SetOnStartReport(const std::string& Value) { FOnStartReport = Value; }
  const std::string& OnStopReport() const { return FOnStopReport; }
  void SetOnStopReport(const std::string& Value) { FOnStopReport = Value; }

  // --- Collections and lists ------------------------------------------------------------
  TRptCollection& DataSets() { return FDataSets; }
  TRptCollection& Variables() { return FVariables; }
  TRptCollection& Styles() { return FStyles; }
  // "Date", "Time", "Page", ... (filled by Clear).
  const TStrings& SysVariables() const { return FSysVariables; }
  // Adds Value to the dataset list unless it is there already.
  void AddDataSet(TRptDataSet* Value);
  // A dataset of the list by user name (ASCII case ignored), or null.
  TRptDataSet* FindDataSet(const std::string& UserName) const;

  // --- Objects --------------------------------------------------------------------------
  // The empty report (no objects, default options; see the head comment
  // of report/rpt_options.h for what a clear keeps).
  virtual void Clear();
  // Pages of the report in order (report pages only).
  int PageCount() const;
  TRptReportPage* Pages(int Index) const;
  // A name not used by any object of the report: Base, or Base1, Base2...
  std::string CreateUniqueName(const std::string& Base);

  // --- Load and save --------------------------------------------------------------------
  bool LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound = false);
  bool LoadFromFilter(TRptCustomIOTransport* Filter, const std::string& FileName);
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const std::string& FileName);
  bool SaveToFilter(TRptCustomIOTransport* Filter, const std::string& FileName);
  void SaveToStream(TStream& Stream, bool SaveChildren = true, bool SaveDefaultValues = false,
                    bool UseGetAncestor = false);
  bool ProcessIOTransport(TRptCustomIOTransport* Filter, const std::string& FileName, TRptFilterAccess fAccess);

  // Messages of the last load: sorted, each once.
  const std::set<std::string>& Errors() const { return FErrors; }
  // The messages, each followed by CR LF.
  std::string ErrorText() const;
  // Shows "Errors:", CR LF and ErrorText() by the engine's silent mode.
  void ShowErrors();
  // The last load ended early (malformed template, stream error) or its
  // password was refused: the report does not hold the template.
  bool LoadFailed() const { return FLoadFailed; }
  bool StreamLoaded() const { return FStreamLoaded; }
  // The stream of the load in progress, else null.
  TStream* LoadStream() const { return FLoadStream; }

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool Reloading() const { return FReloading; }
  void SetReloading(bool Value) { FReloading = Value; }
  // The preview component the report shows in (not owned; never stored).
  TComponent* Preview() const { return FPreview; }
  void SetPreview(TComponent* Value) { FPreview = Value; }
  // The design-time position of the component on its form (kept by loads).
  int32_t DesignInfo() const { return FDesignInfo; }
  void SetDesignInfo(int32_t Value) { FDesignInfo = Value; }
  // A loaded parent report of an inherited report (owned), or null.
  TRptReport* ParentReportObject() const { return FParentReportObject.get(); }
  void SetParentReportObject(std::unique_ptr<TRptReport> Value);

  // --- Busy states and deferred loads -------------------------------------------------
  bool EngineRunning() const { return FEngineRunning; }
  void SetEngineRunning(bool Value) { FEngineRunning = Value; }
  bool ScriptRunning() const { return FScriptRunning; }
  void SetScriptRunning(bool Value) { FScriptRunning = Value; }
  bool Preparing() const { return FPreparing; }
  void SetPreparing(bool Value) { FPreparing = Value; }
  bool IsBusy() const { return FEngineRunning || FScriptRunning || FPreparing; }
  // Ends preparing and runs the deferred loads.
  void FinishPreparing();
  TRptDelayedCommandManager& CommandManager() { return FCommandManager; }

  // --- Designer ---------------------------------------------------------------------------
  // Opens the designer through the process-wide designer hook.  Does
  // nothing while a designer is open for this report.  Raises Exception
  // kRptNoDesignerText without a hook, and refuses a report whose last
  // load failed (so that a save from the designer cannot wipe the file).
  void DesignReport(bool Modal = true, bool MDIChild = false);
  bool DesignerOpen() const { return FDesignerOpen; }

  // --- Events -----------------------------------------------------------------------------
  // Replace the process-wide error display and password dialog for this
  // report.
  TRptErrorDisplay OnShowError;
  TRptPasswordDialog OnPasswordDialog;
  TRptCustomDataEvent OnGetCustomData;
  TRptCustomDataEvent OnSaveCustomData;
  // A handler that loads parent templates itself (keeps relative paths).
  std::function<void(TRptReport& Report, const std::string& TemplateName)> OnLoadTemplate;

  // Nested elements: Datasets, Variables, Styles.
  bool ReadNestedProperty(TRptXMLItem& Item) override;
  void WriteNestedProperties(TRptXMLItem& Item, TPersistent* Ancestor) override;

private:
  struct TSavedSettings;
  void LoadTemplateTree(TStream& Stream, std::string& RawPassword, bool& HasPassword);
  void FinishLoad(const TSavedSettings& Saved, bool Decrypted, const std::string& RawPassword, bool HasPassword);
  void EnsureDataPage();
  void RebuildDataSetList();
  bool CheckPassword();
  void ShowErrorText(const std::string& Text);
  void AdjustParentReportPathForWrite();

  std::string FVersion = "1.0.0";
  std::string FParentReport;
  TRptDataSetRef FDataSet;
  std::string FDataSetName;
  bool FDotMatrixReport = false;
  TRptEngineOptions FEngineOptions;
  std::string FIniFile = "\\Software\\Quire Reports";
  bool FOldStyleProgress = false;
  TRptPreviewOptions FPreviewOptions;
  TRptPrintOptions FPrintOptions;
  TRptReportOptions FReportOptions;
  std::string FScriptLanguage = "PascalScript";
  TStrings FScriptText;
  bool FShowProgress = true;
  bool FStoreInDFM = true;
  std::string FOnRunDialogs;
  std::string FOnStartReport;
  std::string FOnStopReport;

  TRptCollection FDataSets;
  TRptCollection FVariables;
  TRptCollection FStyles;
  TStrings FSysVariables;

  std::string FFileName;
  std::set<std::string> FErrors;
  bool FStreamLoaded = false;
  bool FLoadFailed = false;
  TStream* FLoadStream = nullptr;
  bool FReloading = false;
  bool FModified = false;
  TComponent* FPreview = nullptr;
  int32_t FDesignInfo = 0;
  std::unique_ptr<TRptReport> FParentReportObject;
  bool FEngineRunning = false;
  bool FScriptRunning = false;
  bool FPreparing = false;
  bool FDesignerOpen = false;
  bool FWritingScrambled = false;
  TRptDelayedCommandManager FCommandManager;
};

// Gives Report the contents the desktop tool's report component holds
// before any template is loaded: a data page "Data" (1000 x 1000) and a
// report page "Page1" (104 x 152 mm, paper size 256, 10 mm margins), the
// preview buttons pbPrint ... pbSelection, zoom 1, printer "预设", creation
// and change date 45240.33919570602, script "begin", "", "end.".
void ApplyMainFormReportSettings(TRptReport& Report);

// Component-level load and save of any report component (the report's
// SaveToStream builds on SaveRptComponent): LoadRptComponent clears the
// component (a report: Clear; others: their children) unless AncestorOnly,
// reads a template into it and returns the messages of the read; it raises
// what the reader raises.  SaveRptComponent writes the component (with its
// children when SaveChildren).
std::set<std::string> LoadRptComponent(TRptComponent& Component, TStream& Stream, bool AncestorOnly = false);
void SaveRptComponent(TRptComponent& Component, TStream& Stream, bool SaveChildren, bool SaveDefaultValues,
                      bool Streaming, bool AncestorOnly = false);

}  // namespace quire
