/*
 * Shows a report's rendered pages in a scrollable, zoomable preview. TRptPageWidget keeps a copy
 * of one rendered page and paints it scaled, as white paper inside a grey margin. The preview
 * window asks its renderer for each page when it is shown. A zero-interval timer makes the
 * renderer lay out pages further ahead while the window is idle, so the page spin box and the "of
 * N" label can grow. The zoom factor is always multiplied by the screen scale, so 100 % shows the
 * page at its report pixel size on a 96 DPI screen.
 */
#include "app/preview/preview_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/render/rpt_page_painter.h"
#include "report/render/rpt_renderer.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

// Screen pixels per report pixel at 100 %.
double ScreenScale(const QWidget* W) { return W->logicalDpiX() / 96.0; }

// Used for the widget size, the paper offset and the fit zooms alike, so all three stay in step.
constexpr int kMargin = 12;  // grey border around the paper
// These fill the zoom box from index 2 on, each holding its percentage as item data; indexes 0 and
// 1 are the two fit modes.
const int kPercents[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};

}  // namespace

void TRptPageWidget::SetPage(const TRptRenderedPage& Page, double Scale) {
  FPage = Page;
  SetScale(Scale);
}

void TRptPageWidget::SetScale(double Scale) {
  FScale = Scale;
  if (FPage) {
    // The widget is sized to the scaled page plus both margins, which lets the scroll area scroll
    // it. For example, a 794 px wide page at scale 1.5 gives 1191 + 24 = 1215 px.
    setFixedSize(static_cast<int>(FPage->WidthPx() * Scale) + 2 * kMargin,
                 static_cast<int>(FPage->HeightPx() * Scale) + 2 * kMargin);
  }
  update();
}

void TRptPageWidget::paintEvent(QPaintEvent*) {
  ++FPaintCount;
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Dark));
  if (!FPage) return;
  const QRectF paper(kMargin, kMargin, FPage->WidthPx() * FScale, FPage->HeightPx() * FScale);
  // A translucent copy shifted by 3 px is drawn under the paper as its shadow.
  p.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 60));
  p.fillRect(paper, Qt::white);
  p.translate(kMargin, kMargin);
  // After the translate and scale, PaintRenderedPage works in page pixels; the clip keeps its
  // drawing on the paper.
  p.scale(FScale, FScale);
  p.setClipRect(QRectF(0, 0, FPage->WidthPx(), FPage->HeightPx()));
  PaintRenderedPage(p, *FPage);
}

TRptPreviewWindow::TRptPreviewWindow(TRptReport& Report, QWidget* Parent)
    : QDialog(Parent), FReport(Report), FRenderer(std::make_unique<TRptRenderer>(Report)) {
  // The report options' name is used for the title when it is set; otherwise the file name is.
  setWindowTitle("Preview - " + QString::fromStdString(Report.ReportOptions()->Name().empty()
                                                           ? Report.FileName()
                                                           : Report.ReportOptions()->Name()));
  resize(900, 800);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  FToolBar = new QToolBar(this);
  layout->addWidget(FToolBar);
  auto addAction = [this](const QString& Text, const QKeySequence& Key, auto Slot) {
    QAction* a = FToolBar->addAction(Text);
    a->setShortcut(Key);
    connect(a, &QAction::triggered, this, Slot);
    return a;
  };
  // Each action gets an object name so it can be found by name; its shortcut works while the
  // window has focus.
  addAction("Print...", QKeySequence::Print, &TRptPreviewWindow::Print)->setObjectName("Print");
  addAction("Export PDF...", QKeySequence(Qt::CTRL | Qt::Key_E), &TRptPreviewWindow::ExportPdfDialog)
      ->setObjectName("ExportPdf");
  FToolBar->addSeparator();
  addAction("|<", QKeySequence(Qt::CTRL | Qt::Key_Home), &TRptPreviewWindow::FirstPage)->setObjectName("First");
  addAction("<", QKeySequence(Qt::Key_PageUp), &TRptPreviewWindow::PriorPage)->setObjectName("Prior");
  FPageBox = new QSpinBox(this);
  FPageBox->setObjectName("PageBox");
  FPageBox->setMinimum(1);
  // With keyboard tracking off, typing a page number jumps only on Enter or focus loss, not on
  // every digit.
  FPageBox->setKeyboardTracking(false);
  FToolBar->addWidget(FPageBox);
  FCountLabel = new QLabel(this);
  FCountLabel->setObjectName("PageCount");
  FToolBar->addWidget(FCountLabel);
  addAction(">", QKeySequence(Qt::Key_PageDown), &TRptPreviewWindow::NextPage)->setObjectName("Next");
  addAction(">|", QKeySequence(Qt::CTRL | Qt::Key_End), &TRptPreviewWindow::LastPage)->setObjectName("Last");
  FToolBar->addSeparator();
  FZoom = new QComboBox(this);
  FZoom->setObjectName("Zoom");
  FZoom->addItem("Fit page");
  FZoom->addItem("Fit width");
  for (int p : kPercents) FZoom->addItem(QString::number(p) + " %", p);
  // This index is set before the currentIndexChanged connection, so it triggers no ApplyZoom; it
  // matches the default fit-width mode.
  FZoom->setCurrentIndex(1);
  FToolBar->addWidget(FZoom);
  // Escape is bound to accept, so it closes the preview.
  addAction("Close", QKeySequence(Qt::Key_Escape), &QDialog::accept)->setObjectName("Close");

  FScroll = new QScrollArea(this);
  FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  FScroll->setBackgroundRole(QPalette::Dark);
  FPageWidget = new TRptPageWidget;
  FScroll->setWidget(FPageWidget);
  // The viewport is watched because it is resized after the window; see eventFilter.
  FScroll->viewport()->installEventFilter(this);
  layout->addWidget(FScroll, 1);

  // The box counts from 1 and pages from 0.
  connect(FPageBox, &QSpinBox::valueChanged, this, [this](int v) { ShowPage(v - 1); });
  connect(FZoom, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i == 0) FZoomMode = zmFitPage;
    else if (i == 1) FZoomMode = zmFitWidth;
    else {
      FZoomMode = zmPercent;
      FPercent = FZoom->itemData(i).toInt();
    }
    ApplyZoom();
  });

  // The count of pages, learnt while idle.
  FCountTimer = new QTimer(this);
  // An interval of 0 fires on every turn of the event loop that has no other events waiting.
  FCountTimer->setInterval(0);
  connect(FCountTimer, &QTimer::timeout, this, &TRptPreviewWindow::CountStep);

  // The first page is rendered here; the count timer starts only after it.
  ShowPage(0);
  FCountTimer->start();
}

TRptPreviewWindow::~TRptPreviewWindow() = default;

double TRptPreviewWindow::Zoom() const {
  const TRptRenderedPage* page = FPageWidget->Page();
  // Percent mode, or no page yet, gives the stored percentage as a factor. Otherwise the fit is
  // computed from the viewport.
  if (page == nullptr || FZoomMode == zmPercent) return FPercent / 100.0;
  const double screen = ScreenScale(this);
  const QSize view = FScroll->viewport()->size();
  // For example, a 900 px viewport and a 794 px page at screen scale 1 give (900 − 24) / 794 ≈
  // 1.10.
  const double fitWidth = (view.width() - 2 * kMargin) / (page->WidthPx() * screen);
  if (FZoomMode == zmFitWidth) return std::max(0.05, fitWidth);
  const double fitHeight = (view.height() - 2 * kMargin) / (page->HeightPx() * screen);
  // Fit page takes the smaller of the width and height fits. Both fit modes are kept at or above
  // 0.05.
  return std::max(0.05, std::min(fitWidth, fitHeight));
}

void TRptPreviewWindow::SetZoomPercent(int Percent) {
  FZoomMode = zmPercent;
  // The percentage is clamped to 5..1000. The zoom box selection is not changed here.
  FPercent = std::clamp(Percent, 5, 1000);
  ApplyZoom();
}

void TRptPreviewWindow::SetZoomMode(TZoomMode Mode) {
  // Choosing percent mode re-applies the last percentage through the clamp.
  if (Mode == zmPercent) return SetZoomPercent(static_cast<int>(FPercent));
  FZoomMode = Mode;
  ApplyZoom();
}

void TRptPreviewWindow::ApplyZoom() {
  if (FPageWidget->Page() == nullptr) return;
  FPageWidget->SetScale(Zoom() * ScreenScale(this));
}

void TRptPreviewWindow::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  if (FZoomMode != zmPercent) ApplyZoom();
}

bool TRptPreviewWindow::eventFilter(QObject* Watched, QEvent* Event) {
  // The fitting zooms follow the viewport, which the layout resizes after
  // the window.
  if (Watched == FScroll->viewport() && Event->type() == QEvent::Resize && FZoomMode != zmPercent) ApplyZoom();
  return QDialog::eventFilter(Watched, Event);
}

void TRptPreviewWindow::ShowPage(int Index) {
  try {
    // A negative or unavailable index falls back to the last known page, or to 0 when none is
    // known.
    if (Index < 0 || !FRenderer->HasPage(Index)) Index = std::max(0, FRenderer->KnownPageCount() - 1);
    FPage = Index;
    const TRptRenderedPage& page = FRenderer->Page(Index);
    // The page is set at scale 1 first because Zoom() reads the widget's page for the fit sizes.
    // The real scale is applied next.
    FPageWidget->SetPage(page, 1);
    FPageWidget->SetScale(Zoom() * ScreenScale(this));
    FScroll->verticalScrollBar()->setValue(0);
  } catch (const Exception& e) {
    // After a render error the background counting stops, so the error is not raised again on each
    // idle turn.
    FCountTimer->stop();
    QMessageBox::warning(this, "Preview", QString::fromStdString(e.Message()));
  }
  // The page box and label are updated even after an error.
  UpdateControls();
}

void TRptPreviewWindow::FirstPage() { ShowPage(0); }
void TRptPreviewWindow::PriorPage() { ShowPage(std::max(0, FPage - 1)); }
void TRptPreviewWindow::NextPage() {
  // NextPage does nothing past the end, so PageDown on the last page stays there.
  if (FRenderer->HasPage(FPage + 1)) ShowPage(FPage + 1);
}
void TRptPreviewWindow::LastPage() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // PageCount may lay out every remaining page, so a wait cursor is shown while it runs.
  const int n = FRenderer->PageCount();
  QApplication::restoreOverrideCursor();
  ShowPage(n - 1);
}

void TRptPreviewWindow::CountStep() {
  // A few pages per idle turn keep the window responsive.
  const int target = FRenderer->KnownPageCount() + 200;
  try {
    FRenderer->HasPage(target);
  } catch (const Exception&) {
    // Errors are left to ShowPage to report; here counting just stops.
    FCountTimer->stop();
    return;
  }
  if (FRenderer->Finished()) FCountTimer->stop();
  UpdateControls();
}

void TRptPreviewWindow::UpdateControls() {
  const int known = FRenderer->KnownPageCount();
  const bool finished = FRenderer->Finished();
  {
    // The blocker stops setValue from emitting valueChanged and calling ShowPage again.
    const QSignalBlocker block(FPageBox);
    // While the count is unknown, the maximum is kept one past the current page (1-based FPage +
    // 2), so the arrows can still step forward.
    FPageBox->setMaximum(finished ? known : std::max(known, FPage + 2));
    FPageBox->setValue(FPage + 1);
  }
  FCountLabel->setText(finished ? QString(" of %1 ").arg(known) : QString(" of %1+ ").arg(known));
}

void TRptPreviewWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  // The printer's page layout is taken from the page shown.
  printer.setPageLayout(RenderedPageLayout(FRenderer->Page(FPage)));
  printer.setFullPage(true);
  QPrintDialog dialog(&printer, this);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  // While the page count is still unknown, the range allows a large upper bound.
  dialog.setMinMax(1, FRenderer->Finished() ? FRenderer->KnownPageCount() : 999999);
  if (dialog.exec() != QDialog::Accepted) return;
  try {
    QProgressDialog progress("Printing...", "Stop", 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    // The callback pumps events so the Stop button works; returning false asks PrintReport to
    // stop.
    PrintReport(*FRenderer, printer, [&](int n) {
      progress.setLabelText(QString("Printing page %1...").arg(n));
      QApplication::processEvents();
      return !progress.wasCanceled();
    });
  } catch (const Exception& e) {
    QMessageBox::warning(this, "Print", QString::fromStdString(e.Message()));
  }
  // Printing fills other pages, so the shown page is rendered again.
  ShowPage(FPage);
}

bool TRptPreviewWindow::ExportPdf(const QString& FileName) {
  QProgressDialog progress("Exporting...", "Stop", 0, 0, this);
  progress.setWindowModality(Qt::WindowModal);
  // The progress dialog appears only when the export takes longer than half a second.
  progress.setMinimumDuration(500);
  const bool done = ExportReportPdf(*FRenderer, FileName, [&](int n) {
    // The label and events are refreshed every 10th page, but cancellation is checked on every
    // page.
    if (n % 10 == 0) {
      progress.setLabelText(QString("Exporting page %1...").arg(n));
      QApplication::processEvents();
    }
    return !progress.wasCanceled();
  });
  ShowPage(FPage);
  return done;
}

void TRptPreviewWindow::ExportPdfDialog() {
  // Beside the template, under its name.
  QString suggested = QString::fromStdString(FReport.FileName());
  // The template's extension is replaced by ".pdf" (for example "sales.xml" gives "sales.pdf"). A
  // name without a dot keeps all of it, because left(-1) returns the whole string.
  if (!suggested.isEmpty()) suggested = suggested.left(suggested.lastIndexOf('.')) + ".pdf";
  const QString name = QFileDialog::getSaveFileName(this, "Export PDF", suggested, "PDF files (*.pdf)");
  if (name.isEmpty()) return;
  try {
    // ".pdf" is added when the chosen name lacks it; the check ignores case.
    ExportPdf(name.endsWith(".pdf", Qt::CaseInsensitive) ? name : name + ".pdf");
  } catch (const Exception& e) {
    QMessageBox::warning(this, "Export PDF", QString::fromStdString(e.Message()));
  }
}

}  // namespace quire
