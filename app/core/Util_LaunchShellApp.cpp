/*
 * Every launch ends in the four-argument LaunchShellAppAndWait. It composes the line with
 * LaunchShellApp_CommandLine and hands it to std::system. The bool overloads report whether that
 * value was 0, and Perform with a data record returns it unchanged. Handle and Wait are passed
 * along but never used. The program behind the verb "open" is one process-wide string, read under
 * GOpenCommandLock each time a line is composed.
 */
#include "app/core/Util_LaunchShellApp.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Zyn_UriCoder.h"
#include "platform/Files.h"

namespace {

constexpr std::string_view kVerbOpen = "open";
constexpr std::string_view kDefaultOpenCommand = "xdg-open";

std::mutex GOpenCommandLock;
// Only OpenCommand and SetOpenCommand call this, and each holds GOpenCommandLock while doing so.
std::string& OpenCommandText() {
  static std::string* Command = new std::string(kDefaultOpenCommand);  // immortal: workers may launch at exit
  return *Command;
}

// One single-quoted shell word: every "'" becomes '\'' so nothing inside is interpreted.
void AppendQuoted(std::string& Line, std::string_view Word) {
  Line += '\'';
  // Example: it's becomes 'it'\''s, which closes the quote, adds an escaped quote and reopens the
  // quote.
  for (char C : Word) {
    if (C == '\'')
      Line += "'\\''";
    else
      Line += C;
  }
  Line += '\'';
}

const TUnsafeCharSet& MailUnsafeChars() {
  static const TUnsafeCharSet Set = UnsafeCharSetOf(" #%*+<>");
  return Set;
}

}  // namespace

// Handle and WorkingDirectory are cleared so that a reused record carries nothing from an earlier
// launch.
void TLaunchShellAppData::Initialize(std::string ACommand, std::string AParams, bool AWait) {
  Handle = 0;
  Command = std::move(ACommand);
  WorkingDirectory.clear();
  Parameters = std::move(AParams);
  Verb = kVerbOpen;
  Wait = AWait;
}

void TLaunchShellAppData::InitializeWithHandle(std::string ACommand, std::string AParams, bool AWait) {
  Initialize(std::move(ACommand), std::move(AParams), AWait);
}

std::string LaunchShellApp_CommandLine(std::string_view CMDLine, std::string_view Params,
                                       std::string_view Verb) {
  // A NUL would end the line early inside a quoted word; such a line is not run at all.
  for (std::string_view Part : {CMDLine, Params, Verb})
    if (Part.find('\0') != std::string_view::npos) return {};
  // Example: verb "open", command "/tmp/a b" and no parameters give 'xdg-open' '/tmp/a b'.
  std::string Line;
  if (!Verb.empty()) {
    if (Verb == kVerbOpen)
      AppendQuoted(Line, TLaunchShellApp::OpenCommand());
    else
      AppendQuoted(Line, Verb);
    Line += ' ';
  }
  AppendQuoted(Line, CMDLine);
  // All parameters form one quoted word, so "a b" reaches the program as a single argument, not
  // two.
  if (!Params.empty()) {
    Line += ' ';
    AppendQuoted(Line, Params);
  }
  return Line;
}

int32_t LaunchShellAppAndWait(uintptr_t, std::string_view CMDLine, std::string_view Params,
                              std::string_view Verb) {
  // Composing the line can throw on allocation; the catch turns that into -1.
  try {
    const std::string Line = LaunchShellApp_CommandLine(CMDLine, Params, Verb);
    if (Line.empty()) return -1;
    // On POSIX systems this value is a wait status, not the exit code: a program ending with code
    // 1 yields 256. The value is -1 when no shell could be started.
    return static_cast<int32_t>(std::system(Line.c_str()));
  } catch (...) {
    return -1;
  }
}

int32_t LaunchShellAppAndWait(std::string_view CMDLine, std::string_view Params, std::string_view Verb) {
  return LaunchShellAppAndWait(0, CMDLine, Params, Verb);
}

bool LaunchShellApp(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                    std::string_view Verb, bool) {
  // Wait is dropped, so the call always blocks until the shell returns.
  return LaunchShellAppAndWait(Handle, CMDLine, Params, Verb) == 0;
}

bool LaunchShellApp(std::string_view CMDLine, std::string_view Params, std::string_view Verb, bool Wait) {
  return LaunchShellApp(0, CMDLine, Params, Verb, Wait);
}

// ---- TLaunchShellApp ---------------------------------------------------------------------------

int32_t TLaunchShellApp::Perform(const TLaunchShellAppData& Data) {
  // WorkingDirectory and Wait are not passed on.
  return LaunchShellAppAndWait(Data.Handle, Data.Command, Data.Parameters, Data.Verb);
}

bool TLaunchShellApp::Perform(std::string_view CMDLine, std::string_view Params, std::string_view Verb,
                              bool Wait) {
  return LaunchShellApp(CMDLine, Params, Verb, Wait);
}

bool TLaunchShellApp::Perform(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                              std::string_view Verb, bool Wait) {
  return LaunchShellApp(Handle, CMDLine, Params, Verb, Wait);
}

int32_t TLaunchShellApp::PerformAndWait(std::string_view CMDLine, std::string_view Params,
                                        std::string_view Verb) {
  return LaunchShellAppAndWait(CMDLine, Params, Verb);
}

int32_t TLaunchShellApp::PerformAndWait(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                                        std::string_view Verb) {
  return LaunchShellAppAndWait(Handle, CMDLine, Params, Verb);
}

std::string TLaunchShellApp::OpenFolder(std::string_view Path) {
  const std::string Folder(Path);
  // The folder is checked first, so a missing folder is reported without starting anything.
  if (!DirectoryExists(Folder)) return "Unable to find directory:\r\n" + Folder;
  if (!Perform(Folder, "", kVerbOpen, false)) return "Failed to open directory:\r\n" + Folder;
  return {};
}

bool TLaunchShellApp::OpenBrowser(std::string_view Url) {
  return Perform(Url, "", kVerbOpen, false);
}

std::string TLaunchShellApp::EmailLink(std::string_view Address, std::string_view Subject,
                                       std::string_view Body) {
  // The ? and & separators are added after encoding, so they stay literal. The same characters
  // inside a part are left to EncodeEx.
  std::string Link = "mailto:" + TUriCoder::EncodeEx(Address, MailUnsafeChars());
  if (!Subject.empty()) {
    Link += "?SUBJECT=" + TUriCoder::EncodeEx(Subject, MailUnsafeChars());
    // A body without a subject is dropped.
    if (!Body.empty()) Link += "&BODY=" + TUriCoder::EncodeEx(Body, MailUnsafeChars());
  }
  return Link;
}

bool TLaunchShellApp::OpenEmail(std::string_view Address, std::string_view Subject, std::string_view Body) {
  try {
    return Perform(EmailLink(Address, Subject, Body), "", kVerbOpen, false);
  } catch (...) {
    return false;
  }
}

// Returns a copy, so the caller holds nothing once the lock is released.
std::string TLaunchShellApp::OpenCommand() {
  std::lock_guard<std::mutex> Guard(GOpenCommandLock);
  return OpenCommandText();
}

// Affects only lines composed afterwards; a launch already under way keeps its program.
void TLaunchShellApp::SetOpenCommand(std::string Command) {
  std::lock_guard<std::mutex> Guard(GOpenCommandLock);
  OpenCommandText() = std::move(Command);
}
