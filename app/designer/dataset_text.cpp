/*
 * Converts dataset text between the dataset's own byte encoding and Qt strings. DataSetCodePage
 * picks the code page, and DataSetText and DataSetBytes convert through ToUtf8 and FromUtf8 only
 * when that page is positive; otherwise the bytes pass through unchanged.
 */
#include "app/designer/dataset_text.h"

#include "engine/dataset/dbf_table.h"
#include "platform/code_page.h"
#include "report/rpt_db_dataset.h"

namespace quire {

int DataSetCodePage(const TRptDataSet* DataSet) {
  auto* bridge = dynamic_cast<const TRptDBDataset*>(DataSet);
  // A null DataSet also fails the cast, so it counts as UTF-8 too.
  if (bridge == nullptr) return 0;
  return bridge->TextCodePage();
}

QString DataSetText(const TRptDataSet* DataSet, const std::string& Bytes) {
  const int cp = DataSetCodePage(DataSet);
  const std::string utf8 = cp > 0 ? ToUtf8(cp, Bytes) : Bytes;
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string DataSetBytes(const TRptDataSet* DataSet, const QString& Text) {
  const QByteArray utf8 = Text.toUtf8();
  const std::string s(utf8.constData(), static_cast<size_t>(utf8.size()));
  const int cp = DataSetCodePage(DataSet);
  return cp > 0 ? FromUtf8(cp, s) : s;
}

}  // namespace quire
