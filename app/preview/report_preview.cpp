#include "app/preview/report_preview.h"

#include <QMessageBox>

namespace quire {

void ShowReportPreview(TRptReport& Report, QWidget* Parent) {
  QMessageBox::information(Parent, "Preview", "The preview is not built yet.");
}

}  // namespace quire
