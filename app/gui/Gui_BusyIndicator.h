#pragma once
// TBusyIndicator: a spinning ring of dots drawn over the whole of its parent while work runs. Its
// phase follows the clock, so it turns both from its own timer (when the event loop runs) and from
// Advance(), which repaints it at once for a caller that blocks the event loop. GUI thread only.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class TBusyIndicator final : public QWidget {
  Q_OBJECT
 public:
  explicit TBusyIndicator(QWidget* Parent);

  // Shows the indicator over the whole parent, on top of its other children, and starts turning.
  void Start();
  void Stop();
  bool Animating() const { return FAnimating; }
  // Repaints at once with the phase of this moment.
  void Advance();

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QTimer FTick;
  QElapsedTimer FClock;
  bool FAnimating = false;
};
