// The designer's data tree: the datasets of the report (its Datasets list)
// and, under each, the fields the dataset offers ("NAME: fftString"), read
// through the dataset bridge.  A list entry whose dataset is not found
// shows its name with "(not found)"; a dataset that cannot list its fields
// shows the error's message as its only child.
//
// Selecting a dataset (or one of its fields) emits DataSetSelected.
#pragma once

#include <QTreeWidget>

namespace quire {

class TRptDataSet;
class TRptReport;

class TDesignerDataTree : public QTreeWidget {
  Q_OBJECT

public:
  explicit TDesignerDataTree(TRptReport& Report, QWidget* Parent = nullptr);
  void Rebuild();
  // The dataset of the selected item (or of the selected field's parent).
  TRptDataSet* SelectedDataSet() const;

signals:
  void DataSetSelected(quire::TRptDataSet* DataSet);

private:
  TRptReport& FReport;
};

}  // namespace quire
