#include "app/designer_data_tree.h"

#include "report/rpt_collections.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

constexpr int kDataSetRole = Qt::UserRole + 1;

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

TRptDataSet* DataSetOf(const QTreeWidgetItem* Item) {
  while (Item != nullptr && Item->parent() != nullptr) Item = Item->parent();
  if (Item == nullptr) return nullptr;
  return reinterpret_cast<TRptDataSet*>(Item->data(0, kDataSetRole).value<quintptr>());
}

}  // namespace

TDesignerDataTree::TDesignerDataTree(TRptReport& Report, QWidget* Parent) : QTreeWidget(Parent), FReport(Report) {
  setObjectName("DataTree");
  setHeaderLabel("Data");
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Current, QTreeWidgetItem*) { emit DataSetSelected(DataSetOf(Current)); });
  Rebuild();
}

void TDesignerDataTree::Rebuild() {
  const QSignalBlocker block(this);
  clear();
  TRptCollection& list = FReport.DataSets();
  for (int i = 0; i < list.Count(); ++i) {
    auto* entry = dynamic_cast<TRptReportDataSet*>(list.Items(i));
    if (entry == nullptr) continue;
    TRptDataSet* ds = entry->DataSet();
    auto* item = new QTreeWidgetItem(this);
    item->setData(0, kDataSetRole, QVariant::fromValue(reinterpret_cast<quintptr>(ds)));
    if (ds == nullptr) {
      item->setText(0, Utf8(entry->DataSetName()) + " (not found)");
      continue;
    }
    item->setText(0, Utf8(ds->UserName()));
    try {
      for (const std::string& field : ds->FieldNames()) {
        auto* f = new QTreeWidgetItem(item);
        f->setText(0, Utf8(field) + ": " + Utf8(FieldTypeInfo().NameOf(ds->FieldType(field))));
      }
    } catch (const std::exception& e) {
      (new QTreeWidgetItem(item))->setText(0, "(" + QString::fromUtf8(e.what()) + ")");
    }
  }
  expandAll();
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
}

TRptDataSet* TDesignerDataTree::SelectedDataSet() const { return DataSetOf(currentItem()); }

}  // namespace quire
