// A ruler along the top or left edge of the page view, in millimetres from
// the paper's edge, following the view's scroll and zoom.
#pragma once

#include <QWidget>

namespace quire {

class TDesignerPageView;

class TPageRuler : public QWidget {
public:
  TPageRuler(TDesignerPageView& View, Qt::Orientation Orientation);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  TDesignerPageView& FView;
  Qt::Orientation FOrientation;
};

}  // namespace quire
