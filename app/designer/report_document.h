// The report being designed, as an undoable document.
//
// Every edit the designer makes to the report runs through Change: the
// report's template is taken before and after the edit, and the pair goes
// onto the undo stack as one command.  Undo and redo put the template of
// the other side back (the report's objects are then new objects: Reloaded
// tells the window to drop its pointers and select again by name).  What a
// template holds is exactly what undo restores, so a saved file, edited and
// undone, saves to the same bytes.
//
// The stack's clean state is the saved state: the report's Modified flag
// follows it.  Not thread-safe; user-interface thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUndoStack>
#include <functional>
#include <string>

namespace quire {

class TRptReport;

class TReportDocument : public QObject {
  Q_OBJECT

public:
  TReportDocument(TRptReport& Report, QObject* Parent = nullptr);

  TRptReport& Report() const { return FReport; }
  QUndoStack* UndoStack() const { return FStack; }

  // Where the selection is kept by name (for commands to restore it).
  using TSelectionNames = std::function<QStringList()>;
  void SetSelectionNames(TSelectionNames Names) { FSelectionNames = std::move(Names); }

  // Runs Apply as one undoable step called Text.  When Apply raises, the
  // report is put back as it was, the error is shown and the result is
  // false.  A step that changes nothing leaves no command.  Steps with the
  // same MergeId (>= 0) in a row become one (nudging with the arrow keys).
  bool Change(const QString& Text, const std::function<void()>& Apply, int MergeId = -1);

  // The report's template as it would be saved; and putting one back.
  std::string Snapshot() const;
  void Restore(const std::string& Template);

  // The report was saved: the current state is the clean one.
  void MarkSaved();

signals:
  // After a step was applied in place.
  void Changed();
  // After undo or redo replaced the report's objects; Select names the
  // objects to select.
  void Reloaded(const QStringList& Select);

private:
  friend class TSnapshotCommand;
  void PutBack(const std::string& Template, const QStringList& Select);

  TRptReport& FReport;
  QUndoStack* FStack;
  TSelectionNames FSelectionNames;
};

}  // namespace quire
