/*
 * Holds the report component's state apart from template load and save: process-wide hooks for
 * error display, password prompting and the designer, one-time class registration, the report's
 * property table, reset, dataset list, page lookup, naming, and its nested Datasets, Variables and
 * Styles elements. The constructor calls Clear, so a new report already has its system variables
 * and an empty script. Collected errors reach the user through ShowErrors and ShowErrorText,
 * routed by the engine options' silent mode; CheckPassword uses the same route when a password is
 * refused. ApplyMainFormReportSettings builds a fixed starting report with one data page and one
 * report page.
 */
#include "report/rpt_names.h"
#include "report/rpt_report.h"

#include <cstdio>

#include "platform/class_registry.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_password.h"

namespace quire {

// ---------------------------------------------------------------------------
// Process-wide hooks

namespace {

// Each hook lives in a function-local static, created empty on first use and shared by every
// report; an empty std::function tests false, which is how callers detect that no hook is
// installed.
TRptErrorDisplay& ErrorDisplay() {
  static TRptErrorDisplay display;
  return display;
}
TRptPasswordDialog& PasswordDialog() {
  static TRptPasswordDialog dialog;
  return dialog;
}
TRptDesignerHook& DesignerHook() {
  static TRptDesignerHook hook;
  return hook;
}

}  // namespace

// Each setter replaces the previous hook; passing an empty function removes it again.
// RptDesignerAvailable reports whether a designer hook is currently set.
void SetRptErrorDisplay(TRptErrorDisplay Display) { ErrorDisplay() = std::move(Display); }
void SetRptPasswordDialog(TRptPasswordDialog Dialog) { PasswordDialog() = std::move(Dialog); }
void SetRptDesignerHook(TRptDesignerHook Hook) { DesignerHook() = std::move(Hook); }
bool RptDesignerAvailable() { return static_cast<bool>(DesignerHook()); }

void RegisterRptClasses() {
  // The static initialiser runs the registration exactly once per process, even when several
  // reports are constructed. The language makes that first initialisation thread-safe, so later
  // calls find done already set and do nothing.
  static const bool done = [] {
    for (const TClassInfo* c : {
             &TRptReport::StaticClassInfo(),       &TRptDataPage::StaticClassInfo(),
             &TRptReportPage::StaticClassInfo(),   &TRptReportTitle::StaticClassInfo(),
             &TRptPageHeader::StaticClassInfo(),   &TRptMasterData::StaticClassInfo(),
             &TRptPageFooter::StaticClassInfo(),   &TRptReportSummary::StaticClassInfo(),
             &TRptMemoView::StaticClassInfo(),     &TRptLineView::StaticClassInfo(),
             &TRptShapeView::StaticClassInfo(),    &TRptPictureView::StaticClassInfo(),
             &TRptDBDataset::StaticClassInfo(),    &TRptFont::StaticClassInfo(),
             &TRptFrame::StaticClassInfo(),        &TRptEngineOptions::StaticClassInfo(),
             &TRptPreviewOptions::StaticClassInfo(), &TRptPrintOptions::StaticClassInfo(),
             &TRptReportOptions::StaticClassInfo(), &TRptReportDataSet::StaticClassInfo(),
             &TRptVariable::StaticClassInfo(),     &TRptStyleItem::StaticClassInfo(),
         })
      RegisterClass(*c);
    return true;
  }();
  (void)done;
}

// ---------------------------------------------------------------------------

const TClassInfo& TRptReport::StaticClassInfo() {
  using T = TRptReport;
  // Built once and shared by every report. Options objects are registered with a null setter, so a
  // template writes into the existing members rather than replacing them. The trailing booleans on
  // OldStyleProgress, ShowProgress and StoreInDFM match the member initialisers.
  static const TClassInfo info =
      TClassBuilder<T, TRptComponent>("TRptReport")
          .String("Version", &T::Version, &T::SetVersion)
          .String("ParentReport", &T::ParentReport, &T::SetParentReport)
          .Object("DataSet", &T::DataSet, &T::SetDataSet)
          .String("DataSetName", &T::DataSetName, &T::SetDataSetName)
          .Boolean("DotMatrixReport", &T::DotMatrixReport, &T::SetDotMatrixReport)
          .Object("EngineOptions", &T::EngineOptions, nullptr)
          .String("IniFile", &T::IniFile, &T::SetIniFile)
          .Boolean("OldStyleProgress", &T::OldStyleProgress, &T::SetOldStyleProgress, false)
          .Object("PreviewOptions", &T::PreviewOptions, nullptr)
          .Object("PrintOptions", &T::PrintOptions, nullptr)
          .Object("ReportOptions", &T::ReportOptions, nullptr)
          .String("ScriptLanguage", &T::ScriptLanguage, &T::SetScriptLanguage)
          .Object("ScriptText", &T::ScriptText, nullptr)
          .Boolean("ShowProgress", &T::ShowProgress, &T::SetShowProgress, true)
          .Boolean("StoreInDFM", &T::StoreInDFM, &T::SetStoreInDFM, true)
          .String("OnRunDialogs", &T::OnRunDialogs, &T::SetOnRunDialogs)
          .String("OnStartReport", &T::OnStartReport, &T::SetOnStartReport)
          .String("OnStopReport", &T::OnStopReport, &T::SetOnStopReport)
          .Build();
  return info;
}

TRptReport::TRptReport(TComponent* AOwner)
    : TRptComponent(AOwner),
      FDataSets(TRptReportDataSet::StaticClassInfo()),
      FVariables(TRptVariable::StaticClassInfo()),
      FStyles(TRptStyleItem::StaticClassInfo()) {
  // Registration must come before any template read, so that class names in a template can be
  // resolved.
  RegisterRptClasses();
  SetRptComponentStyle(csObjectsContainer | csHandlesNestedProperties);
  // Clear is what sets the system variables and the default script, so every report starts from
  // the same state as one that has just been cleared.
  Clear();
}

// The objects are freed by the component base, last created first; the
// collections refer to datasets only through weak handles.
TRptReport::~TRptReport() = default;

void TRptReport::SetDataSet(TRptDataSet* Value) {
  FDataSet.Set(Value);
  // Keeps the stored name in step with the dataset. Passing null clears the handle but leaves the
  // old name in place.
  if (Value != nullptr) FDataSetName = Value->UserName();
}

void TRptReport::SetParentReportObject(std::unique_ptr<TRptReport> Value) { FParentReportObject = std::move(Value); }

void TRptReport::Clear() {
  // Children first, last created first.
  while (ComponentCount() > 0) RemoveComponent(Components(ComponentCount() - 1));
  while (ObjectCount() > 0) Objects(ObjectCount() - 1)->SetParent(nullptr);
  FDataSets.Clear();
  FVariables.Clear();
  FStyles.Clear();
  FEngineOptions.Clear();
  FPreviewOptions.Clear();
  FReportOptions.Clear();
  FDataSet.Set(nullptr);
  FDataSetName.clear();
  FDotMatrixReport = false;
  FParentReport.clear();
  FParentReportObject.reset();
  // Resets the script to the default language and an empty begin/end block; Clear never touches
  // FFileName, the hooks or the busy flags.
  FScriptLanguage = "PascalScript";
  FScriptText.SetText("begin\r\n\r\nend.");
  FSysVariables.Clear();
  // The system variable list is rebuilt from scratch on each Clear, so repeated clears never
  // produce duplicates.
  for (const char* v : {"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#", "Line", "Line#", "CopyName#",
                        "TableRow", "TableColumn"})
    FSysVariables.Add(v);
  FOnRunDialogs.clear();
  FOnStartReport.clear();
  FOnStopReport.clear();
}

void TRptReport::AddDataSet(TRptDataSet* Value) {
  if (Value == nullptr) return;
  for (int i = 0; i < FDataSets.Count(); ++i)
    if (static_cast<TRptReportDataSet*>(FDataSets.Items(i))->DataSet() == Value) return;
  static_cast<TRptReportDataSet*>(FDataSets.Add())->SetDataSet(Value);
}

TRptDataSet* TRptReport::FindDataSet(const std::string& UserName) const {
  for (int i = 0; i < FDataSets.Count(); ++i) {
    auto* item = static_cast<TRptReportDataSet*>(FDataSets.Items(i));
    TRptDataSet* ds = item->DataSet();
    // Entries whose weak handle no longer points at a dataset are skipped. The first name match
    // wins.
    if (ds != nullptr && RptSameText(ds->UserName(), UserName)) return ds;
  }
  return nullptr;
}

int TRptReport::PageCount() const {
  int n = 0;
  for (int i = 0; i < ObjectCount(); ++i)
    if (Objects(i)->Is<TRptReportPage>()) ++n;
  return n;
}

TRptReportPage* TRptReport::Pages(int Index) const {
  int n = Index;
  for (int i = 0; i < ObjectCount(); ++i)
    if (auto* p = dynamic_cast<TRptReportPage*>(Objects(i)); p != nullptr && n-- == 0) return p;
  throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

std::string TRptReport::CreateUniqueName(const std::string& Base) {
  // A name counts as taken if it matches either an object of the tree or an owned component. With
  // "Data" taken, the loop tries "Data1", then "Data2", and so on, stopping at the first free
  // name.
  auto used = [&](const std::string& n) { return FindObject(n) != nullptr || FindComponent(n) != nullptr; };
  if (!used(Base)) return Base;
  for (int i = 1;; ++i) {
    std::string n = Base + std::to_string(i);
    if (!used(n)) return n;
  }
}

std::string TRptReport::ErrorText() const {
  std::string s;
  // FErrors is a std::set, so messages come out sorted and each only once. An empty set yields an
  // empty string.
  for (const std::string& e : FErrors) s += e + "\r\n";
  return s;
}

// ---------------------------------------------------------------------------
// Nested elements

bool TRptReport::ReadNestedProperty(TRptXMLItem& Item) {
  TRptReport* parent = FParentReportObject.get();
  // For an inherited report the Datasets list is emptied first, so the template's list replaces
  // the current one instead of adding to it. In all three branches the parent report's collection
  // is passed as the ancestor to compare against.
  if (RptSameText(Item.Name(), "Datasets")) {
    if (!FParentReport.empty()) FDataSets.Clear();
    ReadCollectionElement(FDataSets, Item, this, parent != nullptr ? &parent->FDataSets : nullptr);
    return true;
  }
  if (RptSameText(Item.Name(), "Variables")) {
    ReadCollectionElement(FVariables, Item, this, parent != nullptr ? &parent->FVariables : nullptr);
    return true;
  }
  if (RptSameText(Item.Name(), "Styles")) {
    ReadCollectionElement(FStyles, Item, this, parent != nullptr ? &parent->FStyles : nullptr);
    return true;
  }
  // A false return hands any other element back to the generic reader.
  return false;
}

void TRptReport::WriteNestedProperties(TRptXMLItem& Item, TPersistent* Ancestor) {
  // FWritingScrambled is set only by SaveToStream while a non-empty password is being written in
  // scrambled form.
  if (FWritingScrambled) {
    // A scrambled password may hold lone surrogates; UTF-8 cannot carry
    // them, so they are written as numeric references.
    std::string text = Item.Text();
    static const std::string key = "ReportOptions.Password=\"";
    size_t p = 0;
    while ((p = text.find(key, p)) != std::string::npos && p > 0 && text[p - 1] != ' ') p += key.size();
    if (p != std::string::npos) {
      size_t start = p + key.size();
      size_t end = text.find('"', start);
      if (end != std::string::npos) {
        text.replace(start, end - start, EncodeLoneSurrogates(std::string_view(text).substr(start, end - start)));
        Item.SetText(std::move(text));
      }
    }
  }
  auto* anc = dynamic_cast<TRptReport*>(Ancestor);
  // Empty collections produce no element at all. The ancestor's collection, when there is one, is
  // passed so that only the differences are written.
  if (FDataSets.Count() > 0) WriteCollectionElement(FDataSets, "Datasets", Item, anc ? &anc->FDataSets : nullptr, this);
  if (FVariables.Count() > 0)
    WriteCollectionElement(FVariables, "Variables", Item, anc ? &anc->FVariables : nullptr, this);
  if (FStyles.Count() > 0) WriteCollectionElement(FStyles, "Styles", Item, anc ? &anc->FStyles : nullptr, this);
}

// ---------------------------------------------------------------------------
// Errors, password, designer

bool TRptReport::CheckPassword() {
  const std::string& pw = FReportOptions.Password();
  // No prompt is shown for a template without a password, or for one matching the password
  // accepted earlier (PrevPassword) or the HiddenPassword option.
  if (pw.empty() || pw == FReportOptions.PrevPassword() || pw == FReportOptions.HiddenPassword()) return true;
  std::string entered;
  // A handler set on this report takes precedence over the process-wide dialog. With neither
  // installed, dialog is empty and the check fails.
  const TRptPasswordDialog& dialog = OnPasswordDialog ? OnPasswordDialog : PasswordDialog();
  if (dialog && dialog(entered) && entered == pw) {
    // Remembering the accepted password means a later load of the same template opens without a
    // prompt.
    FReportOptions.SetPrevPassword(pw);
    return true;
  }
  FErrors.insert(kRptInvalidPasswordText);
  ShowErrors();
  return false;
}

void TRptReport::ShowErrors() { ShowErrorText(std::string(kRptErrorsText) + "\r\n" + ErrorText()); }

void TRptReport::ShowErrorText(const std::string& Text) {
  // simSilent drops the text and simReThrow turns it into an Exception. Any other mode tries the
  // report's handler first, then the process-wide display, and falls back to standard error.
  switch (FEngineOptions.SilentMode()) {
    case simSilent:
      return;
    case simReThrow:
      throw Exception(Text);
    case simMessageBoxes:
    default:
      if (OnShowError) {
        OnShowError(Text, kRptErrorCaption);
      } else if (const TRptErrorDisplay& display = ErrorDisplay()) {
        display(Text, kRptErrorCaption);
      } else {
        std::fprintf(stderr, "%s: %s", kRptErrorCaption, Text.c_str());
      }
  }
}

void TRptReport::DesignReport(bool Modal, bool MDIChild) {
  // Calling this again while the designer is open for this report does nothing.
  if (FDesignerOpen) return;
  const TRptDesignerHook& hook = DesignerHook();
  if (!hook) throw Exception(kRptNoDesignerText);
  // Opening the designer is refused after a failed load, because the report then holds nothing of
  // the file.
  if (FLoadFailed)
    throw Exception("The report template \"" + FFileName + "\" was not loaded; the designer is not opened");
  FModified = false;
  FDesignerOpen = true;
  // The guard's destructor clears FDesignerOpen even when the hook throws, so a failed designer
  // call does not block later ones.
  struct Reset {
    bool& f;
    ~Reset() { f = false; }
  } reset{FDesignerOpen};
  hook(*this, Modal, MDIChild);
}

// ---------------------------------------------------------------------------

void ApplyMainFormReportSettings(TRptReport& Report) {
  // Clear comes first, so none of the report's previous contents survive into the fixed layout.
  Report.Clear();
  Report.SetVersion("1.0.0");
  Report.SetDotMatrixReport(false);
  Report.SetIniFile("\\Software\\Quire Reports");
  // Each pb value is used as a bit position, and the button set is the OR of those bits.
  Report.PreviewOptions()->SetButtons((1u << pbPrint) | (1u << pbLoad) | (1u << pbSave) | (1u << pbExport) |
                                      (1u << pbZoom) | (1u << pbFind) | (1u << pbOutline) | (1u << pbPageSetup) |
                                      (1u << pbTools) | (1u << pbEdit) | (1u << pbNavigator) |
                                      (1u << pbExportQuick) | (1u << pbCopy) | (1u << pbSelection));
  Report.PreviewOptions()->SetZoom(1.0);
  Report.PrintOptions()->SetPrinter("预设");
  Report.PrintOptions()->SetPrintOnSheet(0);
  Report.ReportOptions()->SetCreateDate(45240.33919570602);
  Report.ReportOptions()->SetLastChange(45240.33919570602);
  Report.SetScriptLanguage("PascalScript");
  Report.ScriptText()->SetText("begin\r\n\r\nend.");

  auto data = std::make_unique<TRptDataPage>(&Report);
  TRptDataPage* d = data.get();
  // InsertComponent takes ownership of the page, so the raw pointer kept above is what configures
  // it afterwards. Inserting the data page before Page1 makes it the report's first child.
  Report.InsertComponent(std::move(data));
  d->SetName("Data");
  d->SetWidth(1000);
  d->SetHeight(1000);

  auto page = std::make_unique<TRptReportPage>(&Report);
  TRptReportPage* p = page.get();
  Report.InsertComponent(std::move(page));
  p->SetName("Page1");
  p->SetPaperWidth(104);
  p->SetPaperHeight(152);
  p->SetPaperSize(256);
  p->SetLeftMargin(10);
  p->SetRightMargin(10);
  p->SetTopMargin(10);
  p->SetBottomMargin(10);
  p->Frame()->SetTyp(0);
  p->SetMirrorMode(0);
}

}  // namespace quire
