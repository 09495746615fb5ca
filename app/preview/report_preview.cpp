/*
 * Builds the preview window and runs it modally. When building it throws, a warning with the
 * exception's message is shown and nothing is previewed.
 */
#include "app/preview/report_preview.h"

#include <QMessageBox>

#include "app/preview/preview_window.h"
#include "platform/exceptions.h"
#include "report/rpt_report.h"

namespace quire {

void ShowReportPreview(TRptReport& Report, QWidget* Parent) {
  std::unique_ptr<TRptPreviewWindow> window;
  try {
    window = std::make_unique<TRptPreviewWindow>(Report, Parent);
  } catch (const Exception& e) {
    QMessageBox::warning(Parent, "Preview", "The report cannot be previewed:\n" + QString::fromStdString(e.Message()));
    return;
  }
  window->exec();
}

}  // namespace quire
