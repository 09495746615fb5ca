// The preview of a report filled with data: pages rendered on demand,
// navigation, zoom, Print and Export PDF.  The designer opens it from its
// toolbar (and F5); the main window's tests call it directly.
#pragma once

class QWidget;

namespace quire {

class TRptReport;

// Opens the modal preview of Report over its datasets (app/preview/
// preview_window.h).  Returns when the preview window is closed.  A report
// that cannot be rendered (a dataset or field it names does not exist, an
// expression does not compile, a dataset does not open) is not previewed:
// a message box names the problems instead.
void ShowReportPreview(TRptReport& Report, QWidget* Parent);

}  // namespace quire
