/*
 * Shows the report's components as a tree, one item per component, each item holding its
 * component's address under kObjectRole. ObjectOf reads that address back, and ItemOf walks every
 * item to find one. Rebuild recreates all items and restores the previous selection.
 */
#include "app/designer_model_tree.h"

#include <QHeaderView>

#include "report/rpt_report.h"

namespace quire {

namespace {
// The component pointer is stored as a quintptr. An item without this data yields 0, so ObjectOf
// returns null for it.
constexpr int kObjectRole = Qt::UserRole + 1;
}

TDesignerModelTree::TDesignerModelTree(TRptReport& Report, QWidget* Parent) : QTreeWidget(Parent), FReport(Report) {
  setObjectName("ModelTree");
  setHeaderLabel("Report");
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Current, QTreeWidgetItem*) {
    emit ObjectSelected(ObjectOf(Current));
  });
  Rebuild();
}

QString TDesignerModelTree::ItemText(TRptComponent& Obj) {
  const std::string name = Obj.Name().empty() ? std::string("(unnamed)") : Obj.Name();
  return QString::fromUtf8(name.c_str()) + ": " + QString::fromUtf8(Obj.ClassName().c_str());
}

TRptComponent* TDesignerModelTree::ObjectOf(const QTreeWidgetItem* Item) {
  if (Item == nullptr) return nullptr;
  return reinterpret_cast<TRptComponent*>(Item->data(0, kObjectRole).value<quintptr>());
}

void TDesignerModelTree::AddItems(QTreeWidgetItem* ParentItem, TRptComponent& Obj) {
  auto* item = ParentItem != nullptr ? new QTreeWidgetItem(ParentItem) : new QTreeWidgetItem(this);
  item->setText(0, ItemText(Obj));
  item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(&Obj)));
  // Recurses in each component's object order, so the item nesting mirrors the report's.
  for (int i = 0; i < Obj.ObjectCount(); ++i) AddItems(item, *Obj.Objects(i));
}

void TDesignerModelTree::Rebuild() {
  // Taken before clear() deletes the items. The blocker keeps clear and setCurrentItem from
  // emitting ObjectSelected during the rebuild.
  TRptComponent* selected = SelectedObject();
  const QSignalBlocker block(this);
  clear();
  AddItems(nullptr, FReport);
  expandAll();
  QTreeWidgetItem* item = ItemOf(selected);
  // Falls back to the first top-level item, the report itself, when nothing was selected or the
  // old object has no item any more.
  setCurrentItem(item != nullptr ? item : topLevelItem(0));
}

void TDesignerModelTree::UpdateObject(TRptComponent* Obj) {
  if (QTreeWidgetItem* item = ItemOf(Obj)) item->setText(0, ItemText(*Obj));
}

TRptComponent* TDesignerModelTree::SelectedObject() const { return ObjectOf(currentItem()); }

void TDesignerModelTree::SelectObject(TRptComponent* Obj) {
  if (QTreeWidgetItem* item = ItemOf(Obj)) setCurrentItem(item);
}

QTreeWidgetItem* TDesignerModelTree::ItemOf(TRptComponent* Obj) const {
  if (Obj == nullptr) return nullptr;
  // Linear walk over every item comparing stored addresses; a null object returns null before the
  // walk.
  for (QTreeWidgetItemIterator it(const_cast<TDesignerModelTree*>(this)); *it; ++it)
    if (ObjectOf(*it) == Obj) return *it;
  return nullptr;
}

}  // namespace quire
