#pragma once
// The shell launcher: opens a document, folder, web address or mail link, or starts a program, by
// handing one command line to the standard shell (system()) and waiting for the shell to return.
//
// The line is the verb, the command and the parameters, each as one single-quoted shell word, so
// blanks and shell characters inside them arrive unchanged and are never interpreted. The verb "open"
// runs the desktop's opener (xdg-open unless replaced through SetOpenCommand); any other verb runs
// as a command of that name (so "runas" fails here). An empty verb makes the command the program.
// Any thread; the calling thread blocks until the shell has returned. Nothing raises.

#include <cstdint>
#include <string>
#include <string_view>

// One launch. Handle, WorkingDirectory and Wait play no part on this platform.
struct TLaunchShellAppData {
  uintptr_t Handle = 0;
  std::string Command;
  std::string WorkingDirectory;
  std::string Parameters;
  std::string Verb;
  bool Wait = false;

  // Handle 0, Command and Parameters as given, no working folder, verb "open".
  void Initialize(std::string ACommand, std::string AParams, bool AWait);
  void InitializeWithHandle(std::string ACommand, std::string AParams, bool AWait);
};

// True when the shell ran the line and it ended with status 0.
bool LaunchShellApp(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                    std::string_view Verb, bool Wait);
bool LaunchShellApp(std::string_view CMDLine, std::string_view Params, std::string_view Verb, bool Wait);
// The value system() returned (0 for success), or -1 when the line could not be composed or run.
int32_t LaunchShellAppAndWait(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                              std::string_view Verb);
int32_t LaunchShellAppAndWait(std::string_view CMDLine, std::string_view Params, std::string_view Verb);

// The shell line for a launch, as handed to system(); "" when it cannot be composed (a NUL byte).
std::string LaunchShellApp_CommandLine(std::string_view CMDLine, std::string_view Params,
                                       std::string_view Verb);

class TLaunchShellApp {
 public:
  TLaunchShellApp() = delete;

  static int32_t Perform(const TLaunchShellAppData& Data);
  static bool Perform(std::string_view CMDLine, std::string_view Params, std::string_view Verb, bool Wait);
  static bool Perform(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                      std::string_view Verb, bool Wait);
  static int32_t PerformAndWait(std::string_view CMDLine, std::string_view Params, std::string_view Verb);
  static int32_t PerformAndWait(uintptr_t Handle, std::string_view CMDLine, std::string_view Params,
                                std::string_view Verb);

  // Empty on success; otherwise "Unable to find directory:\r\n<Path>" (nothing run) or
  // "Failed to open directory:\r\n<Path>".
  static std::string OpenFolder(std::string_view Path);
  static bool OpenBrowser(std::string_view Url);
  // Opens "mailto:<Address>[?SUBJECT=<Subject>[&BODY=<Body>]]", each part escaped by
  // TUriCoder::EncodeEx with blank # % * + < >; a body goes only with a subject.
  static bool OpenEmail(std::string_view Address, std::string_view Subject, std::string_view Body);
  // The mail link that OpenEmail opens.
  static std::string EmailLink(std::string_view Address, std::string_view Subject, std::string_view Body);

  // The program that the verb "open" runs ("xdg-open"); tests point it at a script. Any thread.
  static std::string OpenCommand();
  static void SetOpenCommand(std::string Command);
};
