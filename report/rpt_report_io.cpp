// Template load and save of the report component.
#include <cstdio>
#include <mutex>

#include "engine/table/dbf_common.h"
#include "platform/system_info.h"
#include "report/rpt_names.h"
#include "report/rpt_password.h"
#include "report/rpt_report.h"
#include "report/xml_document.h"
#include "report/xml_reader.h"

namespace quire {

namespace {

// Reading object trees of reports that ask for thread safety.
std::mutex& ReadLock() {
  // One mutex for the whole process. Reports that enable thread safety take it around reading
  // their object tree, so those reads never overlap.
  static std::mutex m;
  return m;
}

// The raw (escaped) value of attribute Name in an attribute text, when the
// attribute is there.
bool RawAttribute(const std::string& Text, const std::string& Name, std::string& Value) {
  // A match counts only at the start of Text or after a space. For Text `Name="R"
  // ReportOptions.Password="x1"` the value is x1, copied with no unescaping at all. A missing
  // closing quote returns false.
  const std::string key = Name + "=\"";
  for (size_t p = Text.find(key); p != std::string::npos; p = Text.find(key, p + 1)) {
    if (p > 0 && Text[p - 1] != ' ') continue;
    size_t start = p + key.size();
    size_t end = Text.find('"', start);
    if (end == std::string::npos) return false;
    Value = Text.substr(start, end - start);
    return true;
  }
  return false;
}

// Attaches a serializer to a report for the time of one read.
class TAttachSerializer {
public:
  // Attaching in the constructor and detaching in the destructor means the serializer is removed
  // from the report even when the read throws. A null report makes both steps do nothing.
  TAttachSerializer(TRptComponent* Report, TRptXMLSerializer& S) : FReport(Report) {
    if (FReport != nullptr) FReport->SetXMLSerializer(&S);
  }
  ~TAttachSerializer() {
    if (FReport != nullptr) FReport->SetXMLSerializer(nullptr);
  }

private:
  TRptComponent* FReport;
};

// Relative path from directory Dir (with a trailing delimiter) to Path;
// Path itself when they share no first directory.
std::string RelativePath(const std::string& Dir, const std::string& Path) {
  // Both slash kinds act as separators, and empty parts such as those from doubled separators are
  // dropped.
  auto split = [](const std::string& s) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
      if (c == '/' || c == '\\') {
        if (!cur.empty()) parts.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
  };
  std::vector<std::string> d = split(Dir), p = split(Path);
  // Paths are compared ignoring case. If the first parts differ (for example two different
  // drives), Path is returned unchanged.
  if (d.empty() || p.empty() || !RptSameText(d[0], p[0])) return Path;
  size_t common = 0;
  while (common < d.size() && common + 1 < p.size() && RptSameText(d[common], p[common])) ++common;
  std::string out;
  for (size_t i = common; i < d.size(); ++i) out += "../";
  for (size_t i = common; i < p.size(); ++i) out += p[i] + (i + 1 < p.size() ? "/" : "");
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Component level

std::set<std::string> LoadRptComponent(TRptComponent& Component, TStream& Stream, bool AncestorOnly) {
  // With AncestorOnly the existing content stays and the read is applied over it. Otherwise a
  // report is fully cleared, and any other component loses its children one by one from the last.
  if (!AncestorOnly) {
    if (auto* report = dynamic_cast<TRptReport*>(&Component)) {
      report->Clear();
    } else {
      while (Component.ObjectCount() > 0) {
        TRptComponent* child = Component.Objects(Component.ObjectCount() - 1);
        // A child with an owner is removed through that owner; a child without one is only
        // unparented. Either way the count falls, which the loop needs in order to end.
        if (TComponent* owner = child->Owner()) owner->RemoveComponent(child);
        else child->SetParent(nullptr);
      }
    }
  }
  TRptComponent* report = Component.GetReport();
  TRptXMLSerializer s(&Stream);
  s.SetHandleNestedProperties(true);
  // Names are owned by the enclosing report, or by the component itself when it belongs to no
  // report.
  s.SetOwner(report != nullptr ? report : &Component);
  TAttachSerializer attach(report, s);
  s.ReadRootComponent(&Component, nullptr);
  return s.Errors();
}

void SaveRptComponent(TRptComponent& Component, TStream& Stream, bool SaveChildren, bool SaveDefaultValues,
                      bool Streaming, bool AncestorOnly) {
  TRptComponent* reportComponent = Component.GetReport();
  auto* report = dynamic_cast<TRptReport*>(reportComponent);
  TRptXMLSerializer s(&Stream);
  s.SetHandleNestedProperties(true);
  s.SetSaveAncestorOnly(AncestorOnly);
  s.SetOwner(reportComponent != nullptr ? reportComponent : &Component);
  s.SetSerializeDefaultValues(SaveDefaultValues);
  // The custom-data hook and the ancestor lookup are installed only when writing the report itself
  // or in ancestor-only mode, never for a single inner component.
  if (report != nullptr && (&Component == report || AncestorOnly)) {
    if (!AncestorOnly && report->OnSaveCustomData) s.OnSaveCustomDataEvent = report->OnSaveCustomData;
    if (!Streaming) {
      // The lookup resolves the report's own name to the loaded parent report and any other name
      // to the parent's object of that name. With no parent loaded, Ancestor is left untouched.
      s.OnGetAncestor = [report](const std::string& ComponentName, TPersistent*& Ancestor) {
        TRptReport* parent = report->ParentReportObject();
        if (parent == nullptr) return;
        if (RptSameText(ComponentName, report->Name())) Ancestor = parent;
        else Ancestor = parent->FindObject(ComponentName);
      };
    }
  }
  s.WriteRootComponent(&Component, SaveChildren, nullptr);
}

// ---------------------------------------------------------------------------
// Report: file and transport roads

bool TRptReport::LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound) {
  if (IsBusy()) {
    // While the report is busy the load is queued for FinishPreparing and false is returned at
    // once.
    FCommandManager.AddCommand(std::make_shared<TRptLoadFromFileCommand>(*this, FileName, ExceptionIfNotFound));
    return false;
  }
  // A copy is needed because FileName may refer to FFileName itself, which is changed just below.
  const std::string name = FileName;  // FileName may be our own field
  Clear();
  if (name != FFileName) FFileName.clear();
  const bool exists = RptFileExists(name);
  // A missing file returns false without loading. With ExceptionIfNotFound the load goes on to the
  // transport, but the result can only be false, since exists is false.
  if (!exists && !ExceptionIfNotFound) return false;
  TRptIOTransportFile transport;
  FFileName = name;
  bool loaded = ProcessIOTransport(&transport, name, faRead);
  return exists && loaded;
}

bool TRptReport::LoadFromFilter(TRptCustomIOTransport* Filter, const std::string& FileName) {
  if (IsBusy()) {
    // A busy report given a null filter queues nothing and returns false.
    if (Filter != nullptr)
      FCommandManager.AddCommand(std::make_shared<TRptLoadFromCommand>(*this, *Filter, FileName));
    return false;
  }
  return ProcessIOTransport(Filter, FileName, faRead);
}

void TRptReport::SaveToFile(const std::string& FileName) {
  // A parent path with a drive letter (second character ':') is rewritten relative to the folder
  // of the target file before saving.
  if (FParentReport.size() > 1 && FParentReport[1] == ':')
    FParentReport = RelativePath(RptExtractFilePath(FileName), FParentReport);
  TRptIOTransportFile transport;
  transport.SetBasePath(RptExtractFilePath(FileName));
  ProcessIOTransport(&transport, FileName, faWrite);
}

bool TRptReport::SaveToFilter(TRptCustomIOTransport* Filter, const std::string& FileName) {
  return ProcessIOTransport(Filter, FileName, faWrite);
}

bool TRptReport::ProcessIOTransport(TRptCustomIOTransport* Filter, const std::string& FileName,
                                    TRptFilterAccess fAccess) {
  if (Filter == nullptr) return false;
  Filter->SetFilterAccess(fAccess);
  // When neither the caller nor the filter supplies a name, the file name part of the report's
  // current file is used.
  if (FileName.empty() && Filter->FileName().empty()) Filter->SetFileName(RptExtractFileName(FFileName));
  Filter->SetReport(this);
  bool result = false;
  try {
    result = Filter->OpenFilter();
    if (result) {
      std::unique_ptr<TStream> stream = Filter->GetStream(FileName);
      // A transport that yields no stream counts as a failure even though it opened.
      if (!stream) {
        // Nothing was read or written: that is not a success.
        result = false;
      } else {
        if (!Filter->FileName().empty()) FFileName = Filter->FileName();
        if (fAccess == faWrite) AdjustParentReportPathForWrite();
        // A true return from DoFilterProcessStream means the filter handled the stream itself, so
        // the report's own load or save is skipped and result stays true.
        if (!Filter->DoFilterProcessStream(*stream, this)) {
          if (fAccess == faRead) {
            LoadFromStream(*stream);
            // A read succeeds only if LoadFromStream reached the tree, did not fail, and was not
            // deferred. A write's result is not checked here.
            result = result && FStreamLoaded && !FLoadFailed;
          } else {
            SaveToStream(*stream, true, false, false);
          }
        }
        Filter->FreeStream(std::move(stream));
      }
    }
  } catch (...) {
    // On any exception the filter is still closed and detached before rethrowing. An error raised
    // while closing is swallowed so that it does not hide the original one.
    try {
      Filter->CloseFilter();
    } catch (...) {
      // The first error is the one the caller needs.
    }
    Filter->SetReport(nullptr);
    throw;
  }
  Filter->SetReport(nullptr);
  Filter->CloseFilter();
  return result;
}

void TRptReport::AdjustParentReportPathForWrite() {
  const std::string& p = FParentReport;
  // Runs only for a loaded parent report whose path is longer than two characters.
  if (FParentReportObject == nullptr || p.size() <= 2) return;
  // A path counts as relative when it has no drive letter and starts with neither a slash nor a
  // backslash, and its second character is not a backslash.
  const bool relative = p[1] != ':' && p[0] != '\\' && p[1] != '\\' && p[0] != '/';
  // Nothing is rewritten when the report has no file name or when OnLoadTemplate loads parents
  // itself.
  if (!relative || FFileName.empty() || OnLoadTemplate) return;
  // A path that already resolves beside the executable is left as it is.
  if (RptFileExists(ExecutableDirectory() + p)) return;
  const std::string parentFile = FParentReportObject->FileName();
  if (parentFile.empty()) return;
  // The new path leads from the folder of the report's resolved file to the parent's resolved
  // file, built with RelativePath above.
  FParentReport = RelativePath(RptExtractFilePath(ResolveFileName("", FFileName)), ResolveFileName("", parentFile));
}

// ---------------------------------------------------------------------------
// Report: streams

struct TRptReport::TSavedSettings {
  // A snapshot of the settings a template is not allowed to change; FinishLoad puts them back
  // after the read.
  TRptEngineOptions Engine;
  TRptPreviewOptions Preview;
  std::string IniFile;
  TComponent* PreviewComponent = nullptr;
  bool OldStyleProgress = false;
  bool ShowProgress = false;
  bool StoreInDFM = false;
  int32_t DesignInfo = 0;
};

void TRptReport::LoadFromStream(TStream& Stream) {
  if (IsBusy()) {
    // The stream is only referenced by the queued command, so it must stay alive until
    // FinishPreparing runs the command.
    FCommandManager.AddCommand(std::make_shared<TRptLoadFromStreamCommand>(*this, Stream));
    return;
  }
  FErrors.clear();
  FLoadFailed = false;
  // No compressor and no crypter are registered in this system: the stream
  // is plain XML.
  FReportOptions.SetPassword(FReportOptions.HiddenPassword());
  // decrypted is always false here, so every Decrypted branch in this load is skipped and the XML
  // exception's own message is what gets recorded.
  const bool decrypted = false;

  // This is set before the snapshot is taken, so the saved engine options hold PrintIfEmpty as
  // true.
  FEngineOptions.SetPrintIfEmpty(true);
  TSavedSettings saved;
  saved.Engine.Assign(FEngineOptions);
  saved.Preview.Assign(FPreviewOptions);
  saved.IniFile = FIniFile;
  saved.PreviewComponent = FPreview;
  saved.OldStyleProgress = FOldStyleProgress;
  saved.ShowProgress = FShowProgress;
  saved.StoreInDFM = FStoreInDFM;
  saved.DesignInfo = FDesignInfo;

  FStreamLoaded = true;
  FLoadStream = &Stream;
  std::string rawPassword;
  bool hasPassword = false;
  try {
    LoadTemplateTree(Stream, rawPassword, hasPassword);
  } catch (const TRptInvalidXMLException& e) {
    FStreamLoaded = false;
    FLoadFailed = true;
    FErrors.insert(decrypted ? kRptInvalidPasswordText : e.Message());
  } catch (const Exception& e) {
    FStreamLoaded = false;
    FLoadFailed = true;
    FErrors.insert(e.Message());
  } catch (...) {
    FLoadFailed = true;
    FDesignInfo = saved.DesignInfo;
    try {
      FinishLoad(saved, decrypted, rawPassword, hasPassword);
    } catch (...) {
    }
    FLoadStream = nullptr;
    throw;
  }
  FDesignInfo = saved.DesignInfo;
  FLoadStream = nullptr;
  FinishLoad(saved, decrypted, rawPassword, hasPassword);
}

void TRptReport::LoadTemplateTree(TStream& Stream, std::string& RawPassword, bool& HasPassword) {
  // The report is cleared again here because a deferred load reaches this point without passing
  // through LoadFromFile.
  Clear();
  TRptXMLSerializer s(&Stream);
  s.SetHandleNestedProperties(true);
  s.SetOwner(this);
  if (OnGetCustomData) s.OnGetCustomDataEvent = OnGetCustomData;
  TAttachSerializer attach(this, s);

  // The document is read whole before anything is applied.  The password
  // attribute is taken from it raw: its numeric references to lone
  // surrogates have no UTF-8 form (see report/rpt_password.h).
  TRptXMLDocument doc;
  // The whole document is parsed before anything is applied, so malformed XML throws while the
  // report is still empty.
  doc.LoadFromStream(Stream);
  s.SetOldFormat(doc.OldVersion());
  HasPassword = RawAttribute(doc.Root()->Text(), "ReportOptions.Password", RawPassword);
  // Only reports with EnableThreadSafe take the shared lock; other reports read without it.
  if (FEngineOptions.EnableThreadSafe()) {
    std::lock_guard<std::mutex> lock(ReadLock());
    s.ReadRootComponent(this, doc.Root());
  } else {
    s.ReadRootComponent(this, doc.Root());
  }
  // Serializer messages join any already collected, and the set keeps each message once.
  FErrors.insert(s.Errors().begin(), s.Errors().end());
}

void TRptReport::FinishLoad(const TSavedSettings& Saved, bool Decrypted, const std::string& RawPassword,
                            bool HasPassword) {
  EnsureDataPage();
  // With UseGlobalDataSetList the dataset list is left exactly as the template set it.
  if (!FEngineOptions.UseGlobalDataSetList()) RebuildDataSetList();

  // A template sets five engine and five preview options; the rest and the
  // application settings are as they were before the load.
  TRptEngineOptions engine;
  // The options start from the pre-load snapshot; only the values AssignTemplateValues takes from
  // the template are overwritten.
  engine.Assign(Saved.Engine);
  engine.AssignTemplateValues(FEngineOptions);
  FEngineOptions.Assign(engine);
  TRptPreviewOptions preview;
  preview.Assign(Saved.Preview);
  preview.AssignTemplateValues(FPreviewOptions);
  FPreviewOptions.Assign(preview);
  FIniFile = Saved.IniFile;
  FPreview = Saved.PreviewComponent;
  FOldStyleProgress = Saved.OldStyleProgress;
  FShowProgress = Saved.ShowProgress;
  FStoreInDFM = Saved.StoreInDFM;
  if (!Decrypted) {
    // When the attribute was present, its raw text from the document is unscrambled. Otherwise the
    // password currently held by the options is converted and unscrambled.
    FReportOptions.SetPassword(HasPassword ? UnscramblePassword(DecodeScrambledValue(RawPassword))
                                           : UnscramblePassword(UTF8ToUTF16(FReportOptions.Password())));
  }

  // With Info set the report is cleared, but FLoadFailed is not set.
  if (FReportOptions.Info()) {
    Clear();
  } else if (FReloading || FEngineOptions.EnableThreadSafe() || Decrypted || CheckPassword()) {
    if (!FErrors.empty()) ShowErrors();
  } else {
    FLoadFailed = true;
    Clear();
  }
}

void TRptReport::EnsureDataPage() {
  // Nothing is done when any top-level child is already a data page.
  for (int i = 0; i < ObjectCount(); ++i)
    if (Objects(i)->Is<TRptDataPage>()) return;
  auto page = std::make_unique<TRptDataPage>(this);
  TRptDataPage* data = page.get();
  InsertComponent(std::move(page));
  data->SetName(CreateUniqueName("Data"));
  // First among the children: every other child moves behind it.
  std::vector<TRptComponent*> others;
  for (int i = 0; i < ObjectCount(); ++i)
    if (Objects(i) != data) others.push_back(Objects(i));
  // Each other child is detached and re-attached, which moves it behind the new page. The page
  // thereby becomes the first child.
  for (TRptComponent* c : others) {
    c->SetParent(nullptr);
    c->SetParent(this);
  }
  // Dialog components belong on the data page.
  std::vector<TRptComponent*> dialogs;
  std::vector<TRptComponent*> work;
  // Children are pushed in reverse so they are popped in order, giving a depth-first,
  // document-order walk over the whole tree.
  for (int i = ObjectCount() - 1; i >= 0; --i) work.push_back(Objects(i));
  while (!work.empty()) {
    TRptComponent* c = work.back();
    work.pop_back();
    if (c->Is<TRptDialogComponent>()) dialogs.push_back(c);
    for (int i = c->ObjectCount() - 1; i >= 0; --i) work.push_back(c->Objects(i));
  }
  double left = 60;
  // Dialogs are moved onto the data page in a row 20 units from the top, at x positions 60, 124,
  // 188 and so on, 64 apart.
  for (TRptComponent* c : dialogs) {
    c->SetParent(data);
    c->SetLeft(left);
    c->SetTop(20);
    left += 64;
  }
}

void TRptReport::RebuildDataSetList() {
  std::vector<TRptDataSet*> kept;
  for (int i = 0; i < FDataSets.Count(); ++i) {
    TRptDataSet* ds = static_cast<TRptReportDataSet*>(FDataSets.Items(i))->DataSet();
    if (ds == nullptr) continue;
    TComponent* owner = ds->Owner();
    // Datasets of forms and data modules are not the report's own.
    if (owner == nullptr || dynamic_cast<TRptComponent*>(owner) != nullptr) kept.push_back(ds);
  }
  FDataSets.Clear();
  for (TRptDataSet* ds : kept) static_cast<TRptReportDataSet*>(FDataSets.Add())->SetDataSet(ds);
}

void TRptReport::SaveToStream(TStream& Stream, bool SaveChildren, bool SaveDefaultValues, bool UseGetAncestor) {
  const std::string clear = FReportOptions.Password();
  // Storing the clear password as PrevPassword lets CheckPassword accept it without a prompt on a
  // later load.
  FReportOptions.SetPrevPassword(clear);
  TComponent* preview = FPreview;
  struct Restore {
    TRptReport& r;
    const std::string& pw;
    TComponent* preview;
    // The destructor restores the clear password, the preview and the scramble flag even if
    // writing throws. pw refers to clear, which is declared before restore and so outlives it.
    ~Restore() {
      r.FReportOptions.SetPassword(pw);
      r.FPreview = preview;
      r.FWritingScrambled = false;
    }
  } restore{*this, clear, preview};
  if (!clear.empty()) {
    FReportOptions.SetPassword(ScramblePassword(clear));
    FWritingScrambled = true;
  }
  // The preview is nulled for the duration of the write and restored afterwards.
  FPreview = nullptr;
  SaveRptComponent(*this, Stream, SaveChildren, SaveDefaultValues, UseGetAncestor);
}

// ---------------------------------------------------------------------------

void TRptReport::FinishPreparing() {
  FPreparing = false;
  // Deferred loads run only once the engine and the script are idle as well; otherwise they wait
  // for a later call to FinishPreparing.
  if (!IsBusy()) FCommandManager.RunAll();
}


}  // namespace quire
