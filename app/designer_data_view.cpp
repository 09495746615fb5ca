/*
 * Fills a read-only grid with up to MaxRows records of one dataset and sets a status line to the
 * record count or to the error's message. ShowDataSet opens the dataset, writes the headers and
 * then the rows, and closes the dataset again, also when reading throws.
 */
#include "app/designer_data_view.h"

#include <QHeaderView>
#include <QVBoxLayout>

#include "app/designer/dataset_text.h"
#include "report/rpt_dataset.h"

namespace quire {

namespace {
QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

TDesignerDataView::TDesignerDataView(QWidget* Parent)
    : QWidget(Parent), FGrid(new QTableWidget(this)), FStatus(new QLabel(this)) {
  setObjectName("DataView");
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setAlternatingRowColors(true);
  FGrid->verticalHeader()->setDefaultSectionSize(20);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FStatus);
  layout->addWidget(FGrid);
}

void TDesignerDataView::ShowDataSet(TRptDataSet* DataSet) {
  // Clearing the items and both counts first leaves an empty grid even when the dataset is null or
  // reading fails.
  FGrid->clear();
  FGrid->setRowCount(0);
  FGrid->setColumnCount(0);
  if (DataSet == nullptr) {
    FStatus->setText("No dataset");
    return;
  }
  const QString name = Utf8(DataSet->UserName());
  // Marks that a Finalize is still owed. It is set once Initialize succeeds and cleared just
  // before the normal Finalize, so a Finalize that throws is not called a second time from the
  // catch.
  bool initialized = false;
  try {
    // Open first: a closed table has no fields to list.
    DataSet->Initialize();
    initialized = true;
    const std::vector<std::string> fields = DataSet->FieldNames();
    FGrid->setColumnCount(static_cast<int>(fields.size()));
    QStringList headers;
    for (const std::string& f : fields) headers << DataSetText(DataSet, f);
    FGrid->setHorizontalHeaderLabels(headers);
    DataSet->First();
    int row = 0;
    while (!DataSet->Eof() && row < MaxRows) {
      FGrid->insertRow(row);
      for (int c = 0; c < static_cast<int>(fields.size()); ++c)
        FGrid->setItem(row, c, new QTableWidgetItem(DataSetText(DataSet, DataSet->DisplayText(fields[static_cast<size_t>(c)]))));
      ++row;
      DataSet->Next();
    }
    // Read before Finalize, while the dataset is still open. With 1500 records the loop stops at
    // row 1000, and the status reads "Name: 1000 records shown (more follow)".
    const bool more = !DataSet->Eof();
    initialized = false;
    DataSet->Finalize();
    FStatus->setText(QString("%1: %2 records%3").arg(name).arg(row).arg(more ? " shown (more follow)" : ""));
  } catch (const std::exception& e) {
    if (initialized) {
      try {
        DataSet->Finalize();
      } catch (const std::exception&) {
        // The first error is the one to show.
      }
    }
    FStatus->setText(name + ": " + QString::fromUtf8(e.what()));
  }
  FGrid->resizeColumnsToContents();
}

}  // namespace quire
