#pragma once
// The frame of the program's fixed dialogs: a client area of a fixed size, a title bar with the close
// button only, centred on the screen that shows the parent (or the primary screen). GUI thread only.

class QDialog;

void SetupFixedDialog(QDialog* Dialog, int ClientWidth, int ClientHeight);
// Moves the dialog to the centre of its screen's available area.
void CenterOnScreen(QDialog* Dialog);
