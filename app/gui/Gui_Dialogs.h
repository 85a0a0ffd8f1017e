#pragma once
// Every modal message box and file chooser of the program goes through this one seam: the program
// shows QMessageBox / QFileDialog, tests install a scripted answerer. Texts keep "\r\n" pairs as line
// breaks (the seam hands the text unchanged to the answerer; the Qt one shows them as line breaks).
#include <optional>
#include <string>
class QWidget;
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgBtn : unsigned { mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3 };
using TMsgDlgButtons = unsigned;
enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };
struct TFileDialogOptions {
  bool Save = false;           // save dialog (else open)
  std::string Title;           // window title
  std::string Filter;          // Qt filter text, e.g. "XML files (*.xml)"; empty: no file-type filter
  std::string DefaultExt;      // e.g. ".zip"
  std::string FileName;        // preset file name or path
  bool PathMustExist = false;  // a file in a folder that does not exist is refused: the dialog stays open
};
class TDialogSeam {
 public:
  virtual ~TDialogSeam() = default;
  // Default: the button that Enter presses; 0 leaves the choice to the platform.
  virtual TModalResult MessageDlg(QWidget* Parent, const std::string& Text, TMsgDlgType Kind,
                                  TMsgDlgButtons Buttons, TMsgDlgButtons Default) = 0;
  // The chosen path (UTF-8), or nothing when the user cancelled.
  virtual std::optional<std::string> ChooseFile(QWidget* Parent, const TFileDialogOptions& Options) = 0;
};
TDialogSeam& Dialogs();              // the installed seam (the Qt one unless a test set another)
void SetDialogs(TDialogSeam* Seam);  // not owned; nullptr restores the Qt one
TModalResult MessageDlg(const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                        QWidget* Parent = nullptr, TMsgDlgButtons Default = 0);
// True when the folder that would hold Path exists (a bare file name lies in the current folder).
bool FolderOfPathExists(const std::string& Path);
