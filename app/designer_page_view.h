// The designer's page view: the selected report page drawn to scale (one
// scene unit is one pixel at 96 per inch; paper sizes and margins in
// millimetres are converted), its margins dashed, each band as a shaded
// strip with its caption and each view inside its band as the report would
// print it (app/designer/object_item.h), with rulers in millimetres along
// the top and left edges, a snap grid and a zoom.
//
// The view edits nothing itself: it reports what the user asks for and the
// window makes the change (undoably) and shows the page again.
//   click                 ObjectClicked(obj, modifiers): select it, or with
//                         Ctrl/Shift add it to or take it from the selection
//   drag a selected view  MoveRequested(dx, dy) for the selection
//   drag a handle         ResizeRequested(obj, new rectangle in its parent)
//   drag a band's lower   BandResizeRequested(band, new height)
//   edge
//   drag a band's caption BandMoveRequested(band, new top): the bands stack
//                         again, so data bands change their order
//   drag on a band or     RubberBandSelected(views inside the rectangle)
//   the paper
//   arrow keys            NudgeRequested(dx, dy): one pixel, with Shift one
//                         grid step; with Ctrl the size changes instead
//   drop a field          FieldDropped(band, position in the band, dataset,
//                         field)
// SetMovable(false) forbids moving and resizing.  The view does not own the
// report; ShowPage again after the page's objects changed (it keeps
// pointers to them until then).
#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QRectF>
#include <map>
#include <string>
#include <vector>

#include "report/rpt_graphics.h"
#include "report/rpt_objects.h"

namespace quire {

class TObjectItem;
class TRptBand;
class TRptComponent;
class TRptReportPage;
class TRptDesigner;

// A report color for Qt: plain colors 0x00BBGGRR, system colors by the
// palette, clNone as Fallback.
QColor ReportColor(TColor Color, const QColor& Fallback = Qt::transparent);

// Handles of a view, from the top left clockwise; hBandEdge is a band's
// lower edge.
enum THandle : int { hNone = -1, hTopLeft, hTop, hTopRight, hRight, hBottomRight, hBottom, hBottomLeft, hLeft, hBandEdge };

class TDesignerPageView : public QGraphicsView {
  Q_OBJECT

public:
  explicit TDesignerPageView(const TRptDesigner& Settings, QWidget* Parent = nullptr);

  // Draws Page (null: an empty view) with the Selection outlined.
  void ShowPage(TRptReportPage* Page, const std::vector<TRptComponent*>& Selection);
  void ShowPage(TRptReportPage* Page, TRptComponent* Selected);
  TRptReportPage* Page() const { return FPage; }
  // The scene rectangle an object of the page was drawn at (the page
  // itself: the paper), or an empty rectangle.  A band's caption strip lies
  // above its rectangle.
  QRectF ObjectRect(TRptComponent* Obj) const;
  // Bands and views drawn.
  int DrawnObjectCount() const { return static_cast<int>(FRects.size()); }
  void SetMovable(bool Value) { FMovable = Value; }
  // The object a click at a scene point selects: the view on top, else the
  // band (its strip or its caption), else the page; null outside the paper.
  TRptComponent* ObjectAt(const QPointF& ScenePoint) const;
  // The handle of a selected object at a scene point.
  THandle HandleAt(const QPointF& ScenePoint, TRptComponent** Obj) const;

  // Zoom: 1 is 100 %.
  double Zoom() const { return FZoom; }
  void SetZoom(double Value);
  void ZoomToWidth();
  void ZoomToPage();

  // The grid, in scene pixels (2 mm); snapping rounds moved and resized
  // edges to it.
  double GridStep() const;
  bool GridVisible() const { return FGridVisible; }
  void SetGridVisible(bool Value);
  bool SnapToGrid() const { return FSnap; }
  void SetSnapToGrid(bool Value) { FSnap = Value; }

  // Rulers: their thickness in device pixels.
  static constexpr int RulerSize = 18;

signals:
  void ObjectClicked(quire::TRptComponent* Obj, Qt::KeyboardModifiers Modifiers);
  void RubberBandSelected(const std::vector<quire::TRptComponent*>& Views);
  void MoveRequested(double Dx, double Dy);
  void ResizeRequested(quire::TRptComponent* Obj, const QRectF& Rect);
  void BandResizeRequested(quire::TRptBand* Band, double Height);
  void BandMoveRequested(quire::TRptBand* Band, double Top);
  void NudgeRequested(double Dx, double Dy, bool Resize);
  void FieldDropped(quire::TRptBand* Band, const QPointF& Pos, const std::string& DataSetName,
                    const std::string& FieldName);
  void ContextMenuRequested(quire::TRptComponent* Obj, const QPoint& GlobalPos);
  // The mouse over the page, in millimetres from the paper's top left.
  void CursorMoved(const QPointF& Mm);
  void ZoomChanged(double Zoom);
  void EscapePressed();

protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;

signals:
  void ObjectDoubleClicked(quire::TRptComponent* Obj);

private:
  enum TDragMode { dmNone, dmMove, dmResize, dmBandResize, dmBandMove, dmRubber };
  void AddObject(TRptComponent& Obj, QPointF Origin);
  void CancelDrag();
  TRptBand* BandAt(const QPointF& ScenePoint) const;
  QPointF PageOrigin() const;  // the printable area's top left in the scene
  QRectF ResizedRect(const QRectF& Start, const QPointF& Delta) const;
  void PlaceRulers();
  // Shows Obj and what is in it shifted by Offset (while dragged).
  void OffsetBand(TRptComponent* Obj, const QPointF& Offset);

  const TRptDesigner& FSettings;
  QGraphicsScene* FScene;
  TRptReportPage* FPage = nullptr;
  QRectF FPaperRect;
  std::vector<TRptComponent*> FSelection;
  std::map<TRptComponent*, QRectF> FRects;
  std::map<TRptComponent*, TObjectItem*> FItems;
  bool FMovable = true;
  double FZoom = 1;
  bool FGridVisible = true;
  bool FSnap = true;
  TDragMode FDrag = dmNone;
  TRptComponent* FDragObject = nullptr;
  THandle FDragHandle = hNone;
  QPointF FDragStart;
  bool FDragging = false;
  QGraphicsRectItem* FGhost = nullptr;
  QWidget* FHRuler = nullptr;
  QWidget* FVRuler = nullptr;
};

}  // namespace quire
