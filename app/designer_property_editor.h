// The designer's property editor: the published properties of the selected
// object (app/property_text.h gives the rows and their texts), one row per
// property with its value.  Editing a value assigns it through the
// property's setter; a value that does not fit is refused with a message
// (app/exception_display.h) and the row shows the old value again.
// Enumerations and Booleans are chosen from their value names; text and
// string lists are edited in a multi-line box.
//
// The editor keeps a pointer to the object; SetObject(nullptr) before the
// object is freed.
#pragma once

#include <QTableWidget>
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
  // The row of a property path ("Font.Name"), or -1.
  int RowOf(const QString& Path) const;
  // Edits a property as a user would: assigns Text and returns whether it
  // was taken.
  bool EditProperty(const QString& Path, const QString& Text);
  // Reads every value again (after the object changed elsewhere).
  void RefreshValues();

signals:
  void PropertyChanged(const QString& Path);

private:
  void OnItemChanged(QTableWidgetItem* Item);
  void FillRow(int Row);

  TPersistent* FObject = nullptr;
  TComponentResolver FResolve;
  std::vector<TPropertyRow> FRows;
  bool FReadOnly = false;
  bool FFilling = false;
  bool FLastEditTaken = false;
};

}  // namespace quire
