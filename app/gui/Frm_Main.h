#pragma once
// TfrmMain: the main window.

#include <QWidget>

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* Parent = nullptr);
  ~TfrmMain() override;
};
