/*
 * Implements the dialog seam. Dialogs() returns the installed seam, or else a Qt seam built on
 * first use, and the free MessageDlg forwards through it. The Qt seam maps the button flags onto
 * QMessageBox buttons and maps the result back onto TModalResult. It shows files through a
 * QFileDialog subclass that can refuse a path whose folder is missing, and FolderOfPathExists
 * backs that check.
 */
#include "app/gui/Gui_Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

#include "app/gui/Gui_Text.h"
#include "platform/Files.h"

namespace {

// A file dialog that can refuse a chosen file whose folder does not exist, staying open after it has
// said so. Qt's own dialog is used then (a native one would have closed before it could refuse).
class TFileDialog final : public QFileDialog {
 public:
  TFileDialog(QWidget* Parent, const QString& Title, bool PathMustExist)
      : QFileDialog(Parent, Title), FPathMustExist(PathMustExist) {
    if (PathMustExist) setOption(QFileDialog::DontUseNativeDialog, true);
  }

  void accept() override {
    const QStringList Files = selectedFiles();
    // Only the first selected file is checked. Returning without calling the base accept keeps the
    // dialog open after the warning.
    if (FPathMustExist && !Files.isEmpty() && !FolderOfPathExists(StdStr(Files.constFirst()))) {
      // The warning goes through Dialogs(), so an installed seam answers it as well.
      Dialogs().MessageDlg(this,
                           "The folder \"" + StdStr(QFileInfo(Files.constFirst()).absolutePath()) +
                               "\" does not exist.\r\nPlease choose an existing folder.",
                           TMsgDlgType::mtWarning, mbOK, mbOK);
      return;
    }
    QFileDialog::accept();
  }

 private:
  bool FPathMustExist;
};

// The program's own seam: modal Qt message boxes and file dialogs on the GUI thread.
class TQtDialogs final : public TDialogSeam {
 public:
  TModalResult MessageDlg(QWidget* Parent, const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                          TMsgDlgButtons Default) override {
    QMessageBox Box(Parent);
    Box.setWindowTitle(QApplication::applicationDisplayName());
    Box.setIcon(IconOf(Kind));
    // Carriage-return/line-feed pairs are line breaks; Qt wants a bare line feed.
    Box.setText(QStr(Text).replace("\r\n", "\n"));
    Box.setTextFormat(Qt::PlainText);
    QMessageBox::StandardButtons Shown;
    if (Buttons & mbYes) Shown |= QMessageBox::Yes;
    if (Buttons & mbNo) Shown |= QMessageBox::No;
    if (Buttons & mbOK) Shown |= QMessageBox::Ok;
    if (Buttons & mbCancel) Shown |= QMessageBox::Cancel;
    // When Buttons holds none of the four known flags, the box still gets Ok so it can be closed.
    if (Shown == QMessageBox::NoButton) Shown = QMessageBox::Ok;
    Box.setStandardButtons(Shown);
    // The default is the first flag that matches in the order Yes, No, OK, Cancel: mbYes | mbNo
    // makes Yes the default.
    if (Default) Box.setDefaultButton(StandardButtonOf(Default));
    // Any result other than the four mapped buttons comes back as mrNone.
    switch (Box.exec()) {
      case QMessageBox::Yes:
        return TModalResult::mrYes;
      case QMessageBox::No:
        return TModalResult::mrNo;
      case QMessageBox::Ok:
        return TModalResult::mrOk;
      case QMessageBox::Cancel:
        return TModalResult::mrCancel;
      default:
        return TModalResult::mrNone;
    }
  }

  std::optional<std::string> ChooseFile(QWidget* Parent, const TFileDialogOptions& Options) override {
    TFileDialog Dialog(Parent, QStr(Options.Title), Options.PathMustExist);
    Dialog.setAcceptMode(Options.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog.setFileMode(Options.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    Dialog.setOption(QFileDialog::ReadOnly, false);
    Dialog.setSizeGripEnabled(true);
    if (!Options.Filter.empty()) Dialog.setNameFilter(QStr(Options.Filter));
    QString Ext = QStr(Options.DefaultExt);
    // A leading dot is dropped before setDefaultSuffix, so ".zip" becomes "zip".
    if (Ext.startsWith('.')) Ext.remove(0, 1);
    if (!Ext.isEmpty()) Dialog.setDefaultSuffix(Ext);
    if (!Options.FileName.empty()) Dialog.selectFile(QStr(Options.FileName));
    // A cancelled dialog, or one with no selection, yields nullopt; otherwise only the first
    // selected path is returned.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return std::nullopt;
    return StdStr(Dialog.selectedFiles().constFirst());
  }

 private:
  static QMessageBox::StandardButton StandardButtonOf(TMsgDlgButtons Button) {
    if (Button & mbYes) return QMessageBox::Yes;
    if (Button & mbNo) return QMessageBox::No;
    if (Button & mbOK) return QMessageBox::Ok;
    if (Button & mbCancel) return QMessageBox::Cancel;
    return QMessageBox::NoButton;
  }

  static QMessageBox::Icon IconOf(TMsgDlgType Kind) {
    switch (Kind) {
      case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
      case TMsgDlgType::mtError:
        return QMessageBox::Critical;
      case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
      case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    }
    // Reached only for a value outside the four enumerators.
    return QMessageBox::NoIcon;
  }
};

// A function-local static, so the Qt seam is built on first use rather than at program start.
TQtDialogs& QtDialogs() {
  static TQtDialogs Instance;
  return Instance;
}

TDialogSeam* GInstalled = nullptr;

}  // namespace

TDialogSeam& Dialogs() {
  return GInstalled ? *GInstalled : QtDialogs();
}

void SetDialogs(TDialogSeam* Seam) {
  GInstalled = Seam;
}

TModalResult MessageDlg(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons, QWidget* Parent,
                        TMsgDlgButtons Default) {
  return Dialogs().MessageDlg(Parent, Text, Kind, Buttons, Default);
}

bool FolderOfPathExists(const std::string& Path) {
  // An empty folder part is replaced by "." before DirectoryExists checks it.
  const std::string Folder = ExtractFileDir(Path);
  return DirectoryExists(Folder.empty() ? std::string(".") : Folder);
}
