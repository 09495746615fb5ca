// The designer's data tree: the datasets of the report (its Datasets list)
// and, under each, the fields the dataset offers ("NAME: fftString"), read
// through the dataset bridge.  A list entry whose dataset is not found
// shows its name with "(not found)"; a dataset that cannot list its fields
// shows the error's message as its only child.
//
// Selecting a dataset (or one of its fields) emits DataSetSelected.  A
// field can be dragged onto a band of the page view: its drag carries
// FieldMimeType, the dataset's user name and the field's name (see
// DecodeFieldDrag).
#pragma once

#include <QTreeWidget>
#include <string>

class QMimeData;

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

  static constexpr const char* FieldMimeType = "application/x-quire-report-field";
  // The drag data of a field, and back; false for other drags.
  static QMimeData* FieldDrag(const std::string& DataSetName, const std::string& FieldName);
  static bool DecodeFieldDrag(const QMimeData* Data, std::string& DataSetName, std::string& FieldName);
  // The item of a field, or null.
  QTreeWidgetItem* FieldItem(const std::string& DataSetName, const std::string& FieldName) const;

protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& Items) const override;
  QStringList mimeTypes() const override { return {FieldMimeType}; }

signals:
  void DataSetSelected(quire::TRptDataSet* DataSet);

private:
  TRptReport& FReport;
};

}  // namespace quire
