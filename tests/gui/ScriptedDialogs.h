#pragma once
// A scripted answerer for the program's message boxes and file choosers. While it lives it is the
// installed seam: every message (text, kind, buttons, default button) and file request is recorded and
// answered from the queue given beforehand; a call with no answer queued fails the test and answers mrNone
// (or a cancelled choice). Header-only, tests only, GUI thread only.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/Gui_Dialogs.h"

class TScriptedDialogs final : public TDialogSeam {
 public:
  struct TMessage {
    std::string Text;
    TMsgDlgType Kind;
    TMsgDlgButtons Buttons;
    TMsgDlgButtons Default;  // 0: the platform's choice
  };

  TScriptedDialogs() { SetDialogs(this); }
  ~TScriptedDialogs() override { SetDialogs(nullptr); }
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

  // The answer to the next message box.
  void Answer(TModalResult Result) { FAnswers.push_back(Result); }
  // The answer to the next file chooser: a path, or nothing for a cancelled dialog.
  void AnswerFile(std::optional<std::string> Path) { FFileAnswers.push_back(std::move(Path)); }
  // Whether every scripted answer was used.
  bool AllAnswered() const { return FAnswers.empty() && FFileAnswers.empty(); }

  // Each message box stays open this long before it answers, with the event loop running as under a
  // real modal box; MaxDepth says how many were ever open at once.
  void SetOpenFor(int Milliseconds) { FOpenForMs = Milliseconds; }
  int MaxDepth() const { return FMaxDepth; }

  const std::vector<TMessage>& Messages() const { return FMessages; }
  const std::vector<TFileDialogOptions>& FileRequests() const { return FFileRequests; }
  void Clear() {
    FMessages.clear();
    FFileRequests.clear();
  }

  TModalResult MessageDlg(QWidget*, const std::string& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                          TMsgDlgButtons Default) override {
    FMessages.push_back({Text, Kind, Buttons, Default});
    if (FOpenForMs > 0) {
      FMaxDepth = std::max(FMaxDepth, ++FDepth);
      QTest::qWait(FOpenForMs);
      --FDepth;
    }
    if (FAnswers.empty()) {
      ADD_FAILURE() << "unexpected message box: " << Text;
      return TModalResult::mrNone;
    }
    const TModalResult Result = FAnswers.front();
    FAnswers.pop_front();
    return Result;
  }

  std::optional<std::string> ChooseFile(QWidget*, const TFileDialogOptions& Options) override {
    FFileRequests.push_back(Options);
    if (FFileAnswers.empty()) {
      ADD_FAILURE() << "unexpected file dialog: " << Options.Title;
      return std::nullopt;
    }
    std::optional<std::string> Result = FFileAnswers.front();
    FFileAnswers.pop_front();
    return Result;
  }

 private:
  std::deque<TModalResult> FAnswers;
  std::deque<std::optional<std::string>> FFileAnswers;
  std::vector<TMessage> FMessages;
  std::vector<TFileDialogOptions> FFileRequests;
  int FOpenForMs = 0;
  int FDepth = 0;
  int FMaxDepth = 0;
};
