#pragma once
// TStatusLamp: the round status lamp of the library group: a circle filled with a radial gradient
// from the light colour in the centre to the dark colour at the rim, outlined in the dark colour.

#include <QColor>
#include <QWidget>

class TStatusLamp final : public QWidget {
  Q_OBJECT
 public:
  explicit TStatusLamp(QWidget* Parent = nullptr);

  // Dark: outline and first gradient stop; Light: second gradient stop.
  void SetColors(const QColor& Dark, const QColor& Light);
  QColor Dark() const { return FDark; }
  QColor Light() const { return FLight; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QColor FDark{0xA9, 0xA9, 0xA9};
  QColor FLight{0xFA, 0xEB, 0xD7};
};
