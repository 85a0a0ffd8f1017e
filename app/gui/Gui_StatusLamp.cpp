/*
 * Paints the lamp, and repaints only when SetColors receives a pair that differs from the current
 * one.
 */
#include "app/gui/Gui_StatusLamp.h"

#include <QPainter>
#include <QRadialGradient>

TStatusLamp::TStatusLamp(QWidget* Parent) : QWidget(Parent) {}

void TStatusLamp::SetColors(const QColor& Dark, const QColor& Light) {
  if (Dark == FDark && Light == FLight) return;
  FDark = Dark;
  FLight = Light;
  update();
}

void TStatusLamp::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel so the one-pixel outline stays inside the widget.
  const QRectF Circle = QRectF(rect()).adjusted(1, 1, -1, -1);
  QRadialGradient Fill(Circle.center(), Circle.width() / 2);
  Fill.setColorAt(0.0, FLight);
  Fill.setColorAt(1.0, FDark);
  Painter.setBrush(Fill);
  Painter.setPen(QPen(FDark, 1));
  Painter.drawEllipse(Circle);
}
