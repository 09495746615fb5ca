/*
 * Makes designer edits undoable by saving the whole report template before and after each one and
 * pushing the pair as a TSnapshotCommand onto a QUndoStack. Change takes the before template and
 * selection names, runs the edit, takes the after template, and pushes a command only when the two
 * differ. Undo and redo go through PutBack, which restores a template with Restore and emits
 * Reloaded with that side's selection. The stack's indexChanged signal keeps the report's Modified
 * flag equal to not-clean, and MarkSaved moves the clean point to the current step.
 */
#include "app/designer/report_document.h"

#include <QUndoCommand>

#include "app/exception_display.h"
#include "platform/streams.h"
#include "report/rpt_report.h"

namespace quire {

// One step: the report's template before and after it.
class TSnapshotCommand : public QUndoCommand {
public:
  TSnapshotCommand(TReportDocument& Doc, const QString& Text, std::string Before, std::string After,
                   QStringList SelectBefore, QStringList SelectAfter, int MergeId)
      : QUndoCommand(Text),
        FDoc(Doc),
        FBefore(std::move(Before)),
        FAfter(std::move(After)),
        FSelectBefore(std::move(SelectBefore)),
        FSelectAfter(std::move(SelectAfter)),
        FMergeId(MergeId) {}

  // QUndoStack merges a new command into the top one only when both ids are equal and not -1, so
  // the default MergeId of -1 never merges.
  int id() const override { return FMergeId; }
  bool mergeWith(const QUndoCommand* Other) override {
    auto* o = dynamic_cast<const TSnapshotCommand*>(Other);
    // The earlier step must also end with the selection the new one starts with, so nudging a
    // different object starts a new step.
    if (o == nullptr || o->FMergeId != FMergeId || o->FSelectBefore != FSelectAfter) return false;
    // The merged step keeps its own before-template and takes the newer after-template, so one
    // undo reverts the whole run.
    FAfter = o->FAfter;
    FSelectAfter = o->FSelectAfter;
    return true;
  }
  void undo() override { FDoc.PutBack(FBefore, FSelectBefore); }
  void redo() override {
    // The first redo is the push: the step is applied already.
    if (FApplied) FDoc.PutBack(FAfter, FSelectAfter);
    FApplied = true;
  }

private:
  TReportDocument& FDoc;
  std::string FBefore, FAfter;
  QStringList FSelectBefore, FSelectAfter;
  int FMergeId;
  bool FApplied = false;
};

TReportDocument::TReportDocument(TRptReport& Report, QObject* Parent)
    : QObject(Parent), FReport(Report), FStack(new QUndoStack(this)) {
  // Runs on every push, undo and redo, so Modified follows the stack's clean state.
  connect(FStack, &QUndoStack::indexChanged, this, [this] { FReport.SetModified(!FStack->isClean()); });
}

std::string TReportDocument::Snapshot() const {
  TMemoryStream s;
  FReport.SaveToStream(s, true, false, false);
  // Copies the stream's bytes with their length, so binary content survives.
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

void TReportDocument::Restore(const std::string& Template) {
  TMemoryStream s;
  s.Write(Template.data(), static_cast<int64_t>(Template.size()));
  s.SetPosition(0);
  // The previous flag is put back on both the normal and the throwing path.
  const bool reloading = FReport.Reloading();
  FReport.SetReloading(true);  // the password was accepted already
  try {
    FReport.LoadFromStream(s);
  } catch (...) {
    FReport.SetReloading(reloading);
    throw;
  }
  FReport.SetReloading(reloading);
}

void TReportDocument::PutBack(const std::string& Template, const QStringList& Select) {
  // RunGuarded catches a failed restore; Reloaded is emitted either way so the window drops its
  // old object pointers.
  RunGuarded([&] { Restore(Template); });
  emit Reloaded(Select);
}

bool TReportDocument::Change(const QString& Text, const std::function<void()>& Apply, int MergeId) {
  std::string before;
  if (!RunGuarded([&] { before = Snapshot(); })) return false;
  // Read before Apply, which may rename or remove the selected objects.
  const QStringList selectBefore = FSelectionNames ? FSelectionNames() : QStringList();
  if (!RunGuarded(Apply)) {
    // Half an edit is no edit.
    if (Snapshot() != before) PutBack(before, selectBefore);
    return false;
  }
  std::string after;
  if (!RunGuarded([&] { after = Snapshot(); })) return false;
  // A step that changes nothing still announces Changed but leaves the undo stack alone.
  if (after == before) {
    emit Changed();
    return true;
  }
  const QStringList selectAfter = FSelectionNames ? FSelectionNames() : QStringList();
  FStack->push(new TSnapshotCommand(*this, Text, std::move(before), std::move(after), selectBefore, selectAfter,
                                    MergeId));
  FReport.SetModified(!FStack->isClean());
  emit Changed();
  return true;
}

void TReportDocument::MarkSaved() {
  // setClean does not move the stack index, so indexChanged does not run and the flag is cleared
  // directly.
  FStack->setClean();
  FReport.SetModified(false);
}

}  // namespace quire
