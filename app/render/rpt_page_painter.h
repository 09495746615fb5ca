// The second stage of rendering: primitives (report/render/) painted with
// QPainter on a widget, a printer or a PDF file, so that all three agree.
//
// Coordinates.  PaintRenderedPage paints in the primitives' own unit (pixels
// at 96 per inch from the paper's corner); the caller scales the painter to
// its device first (device dots per inch / 96, times the zoom).
#pragma once

#include <QPageLayout>
#include <QString>
#include <functional>

#include "report/render/rpt_render_page.h"

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace quire {

class TRptRenderer;

// A report color as a Qt color (system colors as the desktop shows them).
QColor RptColorToQColor(TColor Color);

// The page's paper with no margins: its size in millimetres and its
// orientation (landscape when wider than high).
QPageLayout RenderedPageLayout(const TRptRenderedPage& Page);

// Paints Page on P in 96-per-inch pixels.
void PaintRenderedPage(QPainter& P, const TRptRenderedPage& Page);

// Called after each page with its 1-based number; returning false stops.
using TRptPageProgress = std::function<bool(int PageNumber)>;

// Pages From..To (0-based, inclusive; To < 0 for the last page) of the
// report on a paged device, each on paper of its own layout.  Returns the
// number of pages written.  Raises what the renderer raises.
int PaintReportPages(TRptRenderer& Renderer, QPagedPaintDevice& Device, int From = 0, int To = -1,
                     const TRptPageProgress& Progress = {});

// The whole report as a PDF file; raises Exception when the file cannot be
// written.  A stopped export removes the partial file and returns false.
bool ExportReportPdf(TRptRenderer& Renderer, const QString& FileName, const TRptPageProgress& Progress = {});

// The report (or the printer's page range) on Printer.
int PrintReport(TRptRenderer& Renderer, QPrinter& Printer, const TRptPageProgress& Progress = {});

}  // namespace quire
