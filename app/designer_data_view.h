// The designer's data view: the records of one report dataset in a grid,
// one column per field, read through the dataset bridge (Initialize, First,
// Next until Eof, Finalize) as a report run reads them, up to MaxRows
// records.  A dataset that cannot be read shows the error's message in the
// view's status line instead.
#pragma once

#include <QLabel>
#include <QTableWidget>
#include <QWidget>

namespace quire {

class TRptDataSet;

class TDesignerDataView : public QWidget {
  Q_OBJECT

public:
  static constexpr int MaxRows = 1000;

  explicit TDesignerDataView(QWidget* Parent = nullptr);
  // Shows DataSet's records (null: an empty grid).
  void ShowDataSet(TRptDataSet* DataSet);
  QTableWidget* Grid() const { return FGrid; }
  QString StatusText() const { return FStatus->text(); }

private:
  QTableWidget* FGrid;
  QLabel* FStatus;
};

}  // namespace quire
