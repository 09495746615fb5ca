// The designer's page view: the selected report page drawn to scale (one
// scene unit is one pixel at 96 per inch; paper sizes and margins in
// millimetres are converted), its margins dashed, each band as a shaded
// strip with its name, and each view inside its band as the report would
// print it: memo texts in their fonts and alignment, frames, fill colors,
// lines, shapes and pictures.  The selected object is outlined.
//
// Clicking an object emits ObjectClicked.  Dragging a band or a view moves
// it (with everything in it) by the distance dragged, through its Left and
// Top setters, and emits ObjectMoved; SetMovable(false) forbids it.  The
// view does not own the
// report; ShowPage again after the page's objects changed (it keeps
// pointers to them until then).
#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QRectF>
#include <map>

#include "report/rpt_graphics.h"

namespace quire {

class TRptComponent;
class TRptReportPage;
class TRptDesigner;

// A report color for Qt: plain colors 0x00BBGGRR, system colors by the
// palette, clNone as Fallback.
QColor ReportColor(TColor Color, const QColor& Fallback = Qt::transparent);

class TDesignerPageView : public QGraphicsView {
  Q_OBJECT

public:
  explicit TDesignerPageView(const TRptDesigner& Settings, QWidget* Parent = nullptr);

  // Draws Page (null: an empty view) with Selected outlined.
  void ShowPage(TRptReportPage* Page, TRptComponent* Selected);
  TRptReportPage* Page() const { return FPage; }
  // The scene rectangle an object of the page was drawn at (the page
  // itself: the paper), or an empty rectangle.
  QRectF ObjectRect(TRptComponent* Obj) const;
  // Bands and views drawn.
  int DrawnObjectCount() const { return static_cast<int>(FRects.size()); }
  void SetMovable(bool Value) { FMovable = Value; }

signals:
  void ObjectClicked(quire::TRptComponent* Obj);
  void ObjectMoved(quire::TRptComponent* Obj);

protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

private:
  void AddObject(TRptComponent& Obj, QPointF Origin, TRptComponent* Selected);
  TRptComponent* ObjectAt(const QPointF& ScenePoint) const;
  // Shifts the items of Obj and everything in it by Offset.
  void OffsetItems(TRptComponent* Obj, const QPointF& Offset);

  const TRptDesigner& FSettings;
  QGraphicsScene* FScene;
  TRptReportPage* FPage = nullptr;
  QRectF FPaperRect;
  std::map<TRptComponent*, QRectF> FRects;
  std::map<TRptComponent*, QGraphicsItem*> FItems;
  bool FMovable = true;
  TRptComponent* FDragObject = nullptr;
  QPointF FDragStart;
  bool FDragging = false;
};

}  // namespace quire
