// The designer's report tree: the report, its pages, their bands and the
// bands' views, one tree item per object ("Name: Class"), in the report's
// object order.  Selecting an item emits ObjectSelected.
//
// The tree does not own the report; Rebuild after objects were added,
// removed or renamed.  Items refer to objects by pointer, so the tree must
// be rebuilt (or cleared) before an object of it is freed.
#pragma once

#include <QTreeWidget>

namespace quire {

class TRptComponent;
class TRptReport;

class TDesignerModelTree : public QTreeWidget {
  Q_OBJECT

public:
  explicit TDesignerModelTree(TRptReport& Report, QWidget* Parent = nullptr);

  // Reads the tree again from the report, keeping the selected object.
  void Rebuild();
  // Updates one object's item text (after a rename).
  void UpdateObject(TRptComponent* Obj);
  TRptComponent* SelectedObject() const;
  void SelectObject(TRptComponent* Obj);
  // The item of an object, or null.
  QTreeWidgetItem* ItemOf(TRptComponent* Obj) const;
  // The object of an item.
  static TRptComponent* ObjectOf(const QTreeWidgetItem* Item);
  static QString ItemText(TRptComponent& Obj);

signals:
  void ObjectSelected(quire::TRptComponent* Obj);

private:
  void AddItems(QTreeWidgetItem* ParentItem, TRptComponent& Obj);
  TRptReport& FReport;
};

}  // namespace quire
