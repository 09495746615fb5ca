/*
 * Lists the report's datasets with their fields and turns a dragged field into MIME data that a
 * drop target can decode back into a dataset name and a field name. Each top item keeps its
 * dataset's pointer under a user role, and each field row keeps its raw field name. DataSetOf
 * climbs from any row to its top item to get the dataset back, so selection and dragging both work
 * through it. The items keep pointers captured at the last Rebuild. FieldDrag and DecodeFieldDrag
 * share a layout of dataset name, a NUL byte and field name.
 */
#include "app/designer_data_tree.h"

#include <QMimeData>

#include "app/designer/dataset_text.h"
#include "report/rpt_collections.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

// Set only on top-level items, as a quintptr holding the dataset pointer (null for a dataset that
// was not found).
constexpr int kDataSetRole = Qt::UserRole + 1;
constexpr int kFieldRole = Qt::UserRole + 2;  // the field's name as the dataset gives it

// Uses the length explicitly rather than a terminating NUL.
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Field rows and message rows carry no dataset of their own, so the top item answers for them.
TRptDataSet* DataSetOf(const QTreeWidgetItem* Item) {
  while (Item != nullptr && Item->parent() != nullptr) Item = Item->parent();
  if (Item == nullptr) return nullptr;
  return reinterpret_cast<TRptDataSet*>(Item->data(0, kDataSetRole).value<quintptr>());
}

}  // namespace

TDesignerDataTree::TDesignerDataTree(TRptReport& Report, QWidget* Parent) : QTreeWidget(Parent), FReport(Report) {
  setObjectName("DataTree");
  setHeaderLabel("Data");
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setToolTip("Drag a field onto a band to place a memo bound to it");
  // Fires for field rows too, reporting their dataset, and for no item with null.
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current, QTreeWidgetItem*) { emit DataSetSelected(DataSetOf(Current)); });
  Rebuild();
}

void TDesignerDataTree::Rebuild() {
  // Keeps clear() and the final setCurrentItem from firing currentItemChanged, so DataSetSelected
  // is not emitted during a rebuild.
  const QSignalBlocker block(this);
  clear();
  TRptCollection& list = FReport.DataSets();
  for (int i = 0; i < list.Count(); ++i) {
    auto* entry = dynamic_cast<TRptReportDataSet*>(list.Items(i));
    // Collection items that are not report datasets get no row.
    if (entry == nullptr) continue;
    TRptDataSet* ds = entry->DataSet();
    auto* item = new QTreeWidgetItem(this);
    // Only field rows may start a drag; dataset rows are made non-draggable explicitly.
    item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    item->setData(0, kDataSetRole, QVariant::fromValue(reinterpret_cast<quintptr>(ds)));
    if (ds == nullptr) {
      item->setText(0, Utf8(entry->DataSetName()) + " (not found)");
      continue;
    }
    item->setText(0, Utf8(ds->UserName()));
    // If listing the fields throws, the dataset gets one row with the message; that row has no
    // field role, so mimeData refuses to drag it.
    try {
      for (const std::string& field : ds->FieldNames()) {
        auto* f = new QTreeWidgetItem(item);
        f->setText(0, DataSetText(ds, field) + ": " + Utf8(FieldTypeInfo().NameOf(ds->FieldType(field))));
        f->setData(0, kFieldRole, QByteArray(field.data(), static_cast<qsizetype>(field.size())));
        f->setFlags(f->flags() | Qt::ItemIsDragEnabled);
      }
    } catch (const std::exception& e) {
      (new QTreeWidgetItem(item))->setText(0, "(" + QString::fromUtf8(e.what()) + ")");
    }
  }
  expandAll();
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
}

TRptDataSet* TDesignerDataTree::SelectedDataSet() const { return DataSetOf(currentItem()); }

// Dataset Orders and field Id give the bytes Orders, NUL, Id and the text Orders.Id.
QMimeData* TDesignerDataTree::FieldDrag(const std::string& DataSetName, const std::string& FieldName) {
  auto* data = new QMimeData;
  QByteArray bytes(DataSetName.data(), static_cast<qsizetype>(DataSetName.size()));
  bytes.append('\0');
  bytes.append(FieldName.data(), static_cast<qsizetype>(FieldName.size()));
  data->setData(FieldMimeType, bytes);
  data->setText(QString::fromUtf8(DataSetName) + "." + QString::fromLatin1(FieldName));
  return data;
}

bool TDesignerDataTree::DecodeFieldDrag(const QMimeData* Data, std::string& DataSetName, std::string& FieldName) {
  if (Data == nullptr || !Data->hasFormat(FieldMimeType)) return false;
  const QByteArray bytes = Data->data(FieldMimeType);
  const qsizetype nul = bytes.indexOf('\0');
  // Rejects a missing NUL (-1), an empty dataset name (NUL at 0) and an empty field name (NUL
  // last: Orders then NUL gives index 6 of size 7); only the first NUL splits, so later bytes stay
  // in the field name.
  if (nul <= 0 || nul + 1 >= bytes.size()) return false;
  DataSetName.assign(bytes.constData(), static_cast<size_t>(nul));
  FieldName.assign(bytes.constData() + nul + 1, static_cast<size_t>(bytes.size() - nul - 1));
  return true;
}

// Matches the dataset by UserName and the field by its raw bytes, returning the first hit or null.
QTreeWidgetItem* TDesignerDataTree::FieldItem(const std::string& DataSetName, const std::string& FieldName) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = topLevelItem(i);
    TRptDataSet* ds = DataSetOf(top);
    if (ds == nullptr || ds->UserName() != DataSetName) continue;
    for (int j = 0; j < top->childCount(); ++j) {
      const QByteArray f = top->child(j)->data(0, kFieldRole).toByteArray();
      if (std::string(f.constData(), static_cast<size_t>(f.size())) == FieldName) return top->child(j);
    }
  }
  return nullptr;
}

// Only the first item counts; dataset rows and message rows have no field role, so they yield null
// and no drag data.
QMimeData* TDesignerDataTree::mimeData(const QList<QTreeWidgetItem*>& Items) const {
  if (Items.isEmpty()) return nullptr;
  const QByteArray f = Items.front()->data(0, kFieldRole).toByteArray();
  TRptDataSet* ds = DataSetOf(Items.front());
  if (f.isEmpty() || ds == nullptr) return nullptr;
  return FieldDrag(ds->UserName(), std::string(f.constData(), static_cast<size_t>(f.size())));
}

}  // namespace quire
