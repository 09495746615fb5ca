// One band or view of the page view as a scene item, painted as the report
// would print it (memo texts in their fonts and alignment, frames, fills,
// lines, shapes, pictures); bands as shaded strips with their caption above
// and the snap grid inside.  Selected objects are outlined with their
// handles: eight for a view, one on the lower edge for a band.  An empty
// memo shows its name in grey so that it can be found (the name is not
// printed).
#pragma once

#include <QGraphicsItem>
#include <vector>

namespace quire {

class TRptComponent;

// Height of the caption strip above a band, in scene pixels.
inline constexpr double kBandCaptionHeight = 14;
// Size of a handle on screen, in device pixels.
inline constexpr double kHandleSize = 7;

// The handles of an object drawn at R, in the order of THandle
// (app/designer_page_view.h) from the top left clockwise; a band has only
// its lower edge.
std::vector<QPointF> HandlePoints(TRptComponent& Obj, const QRectF& R);

class TObjectItem : public QGraphicsItem {
public:
  TObjectItem(TRptComponent& Obj, const QRectF& Rect, bool Selected, double GridStep);
  QRectF boundingRect() const override;
  void paint(QPainter* P, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;
  TRptComponent& Object() const { return FObj; }
  const QRectF& Rect() const { return FRect; }
  // While a resize is dragged: the rectangle shown.
  void SetRect(const QRectF& Rect);

private:
  TRptComponent& FObj;
  QRectF FRect;
  bool FSelected;
  double FGridStep;
};

}  // namespace quire
