// The designer's property editor: the published properties of the selected
// object (app/property_text.h gives the rows and their texts) in groups
// (app/designer/property_rules.h: position, data, font, frame, behaviour),
// one row per property with its value.  Editing a value assigns it through
// the property's setter inside the change runner (an undoable step); a
// value that does not fit is refused with a message
// (app/exception_display.h) and the row shows the old value again.
//
// Editors by type (app/designer/property_delegate.h): drop-downs for
// enumerations and references (with what exists: the report's datasets,
// the bound dataset's fields), check-boxes for Booleans and sets, a color
// list with names and a picker, spin boxes with limits for numbers, a text
// box for texts and string lists (Tab leaves it).
//
// An edit still open when the user does something else is committed first
// (CommitOpenEdit; the window calls it before every action).
//
// The editor keeps a pointer to the object; SetObject(nullptr) before the
// object is freed.
#pragma once

#include <QPointer>
#include <QTableWidget>
#include <functional>
#include <vector>

#include "app/property_text.h"

namespace quire {

class TDesignerPropertyEditor : public QTableWidget {
  Q_OBJECT

public:
  explicit TDesignerPropertyEditor(QWidget* Parent = nullptr);

  // Shows Obj's properties; Resolve finds the objects that reference
  // properties name.
  void SetObject(TPersistent* Obj, TComponentResolver Resolve = {});
  TPersistent* Object() const { return FObject; }
  void SetReadOnly(bool Value);
  // The table row of a property path ("Font.Name"), or -1.
  int RowOf(const QString& Path) const;
  // Edits a property as a user would: assigns Text and returns whether it
  // was taken.
  bool EditProperty(const QString& Path, const QString& Text);
  // Reads every value again (after the object changed elsewhere).
  void RefreshValues();
  // Commits the value being typed, if any, and closes its editor.
  void CommitOpenEdit();
  QWidget* OpenEditor() const { return FOpenEditor; }

  // Runs an edit as one undoable step (the window's document); without a
  // runner the edit runs directly.  Returns whether it was applied.
  using TChangeRunner = std::function<bool(const QString& Path, const std::function<void()>& Apply)>;
  void SetChangeRunner(TChangeRunner Runner) { FRunner = std::move(Runner); }
  // The names a reference or field row offers in its drop-down.
  using TChoices = std::function<QStringList(const TPropertyRow& Row)>;
  void SetChoices(TChoices Choices) { FChoices = std::move(Choices); }

  // For the delegate: the row behind a table row (null for group rows).
  const TPropertyRow* RowAt(int TableRow) const;
  QStringList ChoicesFor(const TPropertyRow& Row) const { return FChoices ? FChoices(Row) : QStringList(); }
  void SetOpenEditor(QWidget* Editor) { FOpenEditor = Editor; }

signals:
  void PropertyChanged(const QString& Path);

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  void OnItemChanged(QTableWidgetItem* Item);
  void FillRow(int TableRow);
  void FitColumns();

  TPersistent* FObject = nullptr;
  TComponentResolver FResolve;
  std::vector<TPropertyRow> FRows;
  std::vector<int> FRowOfTable;  // table row -> FRows index, -1 for group captions
  TChangeRunner FRunner;
  TChoices FChoices;
  QPointer<QWidget> FOpenEditor;
  bool FReadOnly = false;
  bool FFilling = false;
  bool FLastEditTaken = false;
};

}  // namespace quire
