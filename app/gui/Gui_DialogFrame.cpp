/*
 * Gives a dialog a fixed client size and a title bar whose only button is close. It centres the
 * dialog on its parent's screen, falls back to the primary screen, and does nothing when neither
 * exists.
 */
#include "app/gui/Gui_DialogFrame.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

void SetupFixedDialog(QDialog* Dialog, int ClientWidth, int ClientHeight) {
  Dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  Dialog->setFixedSize(ClientWidth, ClientHeight);
  Dialog->setSizeGripEnabled(false);
}

void CenterOnScreen(QDialog* Dialog) {
  QScreen* Screen = Dialog->parentWidget() ? Dialog->parentWidget()->screen() : nullptr;
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  if (!Screen) return;
  Dialog->setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, Dialog->size(), Screen->availableGeometry()));
}
