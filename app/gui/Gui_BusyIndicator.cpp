/*
 * Draws the busy indicator. Start sizes it to its parent, shows it on top and starts a timer whose
 * ticks only schedule repaints. paintEvent takes the leading dot from the time elapsed since
 * Start, so repaints from the timer and from Advance show the same phase. Stop halts the timer and
 * hides the widget.
 */
#include "app/gui/Gui_BusyIndicator.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr int kDots = 12;
constexpr int kStepMs = 80;  // one dot further per step

}  // namespace

TBusyIndicator::TBusyIndicator(QWidget* Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
  FTick.setInterval(kStepMs);
  connect(&FTick, &QTimer::timeout, this, [this] { update(); });
}

void TBusyIndicator::Start() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  FClock.start();
  FAnimating = true;
  show();
  raise();
  FTick.start();
}

void TBusyIndicator::Stop() {
  FTick.stop();
  FAnimating = false;
  hide();
}

void TBusyIndicator::Advance() {
  if (FAnimating && isVisible()) repaint();
}

void TBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.setRenderHint(QPainter::Antialiasing);
  // Lead counts whole steps since Start, wrapped to the ring: after 1000 ms, 1000 / 80 = 12 and 12
  // % 12 = 0.
  const int Lead = FClock.isValid() ? static_cast<int>(FClock.elapsed() / kStepMs) % kDots : 0;
  const qreal Radius = std::min(width(), height()) / 12.0;
  const qreal Dot = std::max<qreal>(2.0, Radius / 6.0);
  Painter.translate(rect().center());
  const QColor Base = palette().color(QPalette::WindowText);
  for (int i = 0; i < kDots; ++i) {
    // The leading dot is solid; the ones behind it fade out.
    QColor Colour = Base;
    // Behind counts dots back from the lead. With Lead 0 and i 11, (0 - 11 + 12) % 12 = 1, so the
    // alpha is 0.15 + 0.85 * (1 - 1/11) ≈ 0.92. The dot right after the lead has Behind 11 and
    // gets 0.15.
    const int Behind = (Lead - i + kDots) % kDots;
    Colour.setAlphaF(0.15 + 0.85 * (1.0 - Behind / (kDots - 1.0)));
    Painter.setPen(Qt::NoPen);
    Painter.setBrush(Colour);
    Painter.save();
    Painter.rotate(360.0 * i / kDots);
    Painter.drawEllipse(QPointF(0, -Radius), Dot, Dot);
    Painter.restore();
  }
}
