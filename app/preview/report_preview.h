// The preview of a report filled with data: pages rendered on demand,
// navigation, zoom, Print and Export PDF.  The designer opens it from its
// toolbar (and F5); the main window's tests call it directly.
#pragma once

class QWidget;

namespace quire {

class TRptReport;

// Opens the modal preview of Report over its datasets.  Returns when the
// preview window is closed.
void ShowReportPreview(TRptReport& Report, QWidget* Parent);

}  // namespace quire
