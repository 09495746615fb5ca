// The preview window: a report's pages filled with data, one at a time,
// with page navigation, zoom (fit page, fit width, percentages), Print and
// Export PDF.
//
// Pages are rendered when shown (report/render/rpt_renderer.h): opening the
// preview of a report over 100,000 records fills its first page only.
// While the window is idle it lays out the following pages in small steps,
// without filling them, to learn the page count; until then the count reads
// "of N+".
//
// The constructor raises ERptRenderError for a report that cannot be
// rendered (missing dataset or field, expression that does not compile);
// ShowReportPreview (report_preview.h) shows that message instead.
#pragma once

#include <QDialog>
#include <QScrollArea>
#include <memory>
#include <optional>

#include "report/render/rpt_render_page.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QTimer;
class QToolBar;

namespace quire {

class TRptReport;
class TRptRenderer;
class TRptPageWidget;

class TRptPreviewWindow : public QDialog {
  Q_OBJECT

public:
  explicit TRptPreviewWindow(TRptReport& Report, QWidget* Parent = nullptr);
  ~TRptPreviewWindow() override;

  TRptRenderer& Renderer() { return *FRenderer; }
  // The page shown, 0-based.
  int CurrentPage() const { return FPage; }
  // The zoom factor in use (1 = 100 %).
  double Zoom() const;
  TRptPageWidget* PageWidget() const { return FPageWidget; }
  QComboBox* ZoomBox() const { return FZoom; }
  QLabel* PageCountLabel() const { return FCountLabel; }

  // Zoom modes of the zoom box: the first two entries fit the page or its
  // width; the others are percentages.
  enum TZoomMode { zmFitPage, zmFitWidth, zmPercent };
  void SetZoomPercent(int Percent);
  void SetZoomMode(TZoomMode Mode);

  // Writes the whole report as PDF (with a progress dialog); false when
  // stopped.  Raises what the export raises.
  bool ExportPdf(const QString& FileName);

public slots:
  void ShowPage(int Index);
  void FirstPage();
  void PriorPage();
  void NextPage();
  void LastPage();
  void Print();
  void ExportPdfDialog();

protected:
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void UpdateControls();
  void ApplyZoom();
  void CountStep();

  TRptReport& FReport;
  std::unique_ptr<TRptRenderer> FRenderer;
  int FPage = 0;
  TZoomMode FZoomMode = zmFitWidth;
  double FPercent = 100;
  QToolBar* FToolBar = nullptr;
  QSpinBox* FPageBox = nullptr;
  QLabel* FCountLabel = nullptr;
  QComboBox* FZoom = nullptr;
  QScrollArea* FScroll = nullptr;
  TRptPageWidget* FPageWidget = nullptr;
  QTimer* FCountTimer = nullptr;
};

// Paints one rendered page, white paper on the scroll area's background.
class TRptPageWidget : public QWidget {
  Q_OBJECT

public:
  explicit TRptPageWidget(QWidget* Parent = nullptr) : QWidget(Parent) {}
  // Keeps its own copy of the page: the renderer's pages live only until
  // it fills others (an export or a print in progress repaints this).
  void SetPage(const TRptRenderedPage& Page, double Scale);
  void SetScale(double Scale);
  const TRptRenderedPage* Page() const { return FPage ? &*FPage : nullptr; }
  double Scale() const { return FScale; }
  // How often the page was painted (for tests).
  int PaintCount() const { return FPaintCount; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  std::optional<TRptRenderedPage> FPage;
  double FScale = 1;
  int FPaintCount = 0;
};

}  // namespace quire
