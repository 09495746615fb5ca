/*
 * Draws a millimetre ruler along one edge of the page view, lined up with where the paper appears.
 * Each paint maps the paper's top left from scene to view coordinates. It then draws ticks from
 * that edge across the paper's length, spaced by the view's zoom. Nothing past the baseline is
 * drawn while the view has no page.
 */
#include "app/designer/page_ruler.h"

#include <QPainter>
#include <cmath>

#include "app/designer/layout_ops.h"
#include "app/designer_page_view.h"

namespace quire {

TPageRuler::TPageRuler(TDesignerPageView& View, Qt::Orientation Orientation)
    : QWidget(&View), FView(View), FOrientation(Orientation) {
  setObjectName(Orientation == Qt::Horizontal ? "HorizontalRuler" : "VerticalRuler");
  setToolTip("Millimetres from the paper's edge");
}

void TPageRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().color(QPalette::Mid));
  const bool h = FOrientation == Qt::Horizontal;
  if (h) p.drawLine(0, height() - 1, width(), height() - 1);
  else p.drawLine(width() - 1, 0, width() - 1, height());
  if (FView.Page() == nullptr) return;
  const QRectF paper = FView.ObjectRect(reinterpret_cast<TRptComponent*>(FView.Page()));
  const double pxPerMm = kPixelsPerMm * FView.Zoom();
  // Where the paper's edge is, in this ruler's coordinates.
  const QPoint zero = FView.mapFromScene(paper.topLeft());
  // mapFromScene gives viewport coordinates; adding RulerSize shifts that to the ruler's own
  // coordinate.
  const double origin = (h ? zero.x() : zero.y()) + TDesignerPageView::RulerSize;
  const double lengthMm = (h ? paper.width() : paper.height()) / kPixelsPerMm;
  // Ticks fall every 1 mm at 4 px per mm or more, every 5 mm from 1 px per mm, and every 10 mm
  // below that.
  const int step = pxPerMm >= 4 ? 1 : pxPerMm >= 1 ? 5 : 10;
  QFont f = font();
  f.setPixelSize(9);
  p.setFont(f);
  p.setPen(palette().color(QPalette::WindowText));
  const int extent = h ? width() : height();
  for (int mm = 0; mm <= lengthMm; mm += step) {
    const double at = origin + mm * pxPerMm;
    // Ticks outside the ruler's visible length are skipped, but the loop still runs over the whole
    // paper.
    if (at < 0 || at > extent) continue;
    // Ticks are 10 px long every 10 mm, 6 px every 5 mm, and 3 px otherwise.
    const int len = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
    if (h) p.drawLine(QPointF(at, height() - len), QPointF(at, height() - 1));
    else p.drawLine(QPointF(width() - len, at), QPointF(width() - 1, at));
    // Centimetre labels appear only every 5 cm unless a centimetre spans at least 24 px. Example:
    // at zoom 1 a centimetre is about 37.8 px, so every one is labelled.
    if (mm % 10 == 0 && (mm % 50 == 0 || pxPerMm * 10 >= 24)) {
      const QString label = QString::number(mm / 10);  // centimetres
      if (h) p.drawText(QPointF(at + 2, 9), label);
      else p.drawText(QPointF(1, at + 10), label);
    }
  }
}

}  // namespace quire
