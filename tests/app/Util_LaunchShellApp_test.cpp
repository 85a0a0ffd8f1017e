// The shell launcher: the composed line is checked by running a script that records the arguments it
// receives, one per line, so blanks, shell characters and quotes must arrive as sent.

#include "app/core/Util_LaunchShellApp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder with an argument-recording script "echo-args" (exit status from the file
// "status" next to it, 0 when missing) and a script "fail" that always exits 3.
class LaunchShellAppTest : public ::testing::Test {
 protected:
  // Writes both scripts, then saves the current opener and working directory before pointing the
  // opener at echo-args. From then on every "open", folder, mail or browser launch lands in the
  // recording script, and TearDown undoes both changes.
  void SetUp() override {
    FScript = (FDir / "echo-args").string();
    // echo-args empties args.txt on each run, then appends every argument wrapped in brackets. An
    // empty argument therefore still leaves the line "[]", and blanks at either end stay visible.
    WriteScript(FScript,
                "#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                ": > \"$d/args.txt\"\n"
                "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$d/args.txt\"; done\n"
                "[ -f \"$d/status\" ] && exit \"$(cat \"$d/status\")\"\n"
                "exit 0\n");
    WriteScript((FDir / "fail").string(), "#!/bin/sh\nexit 3\n");
    // Must be read before SetOpenCommand below overwrites it, because TearDown restores this
    // value.
    FSavedOpener = TLaunchShellApp::OpenCommand();
    FSavedCwd = fs::current_path();
    TLaunchShellApp::SetOpenCommand(FScript);
  }

  void TearDown() override {
    TLaunchShellApp::SetOpenCommand(FSavedOpener);
    fs::current_path(FSavedCwd);
  }

  static void WriteScript(const std::string& Path, const std::string& Text) {
    // The temporary stream is flushed and closed at the end of this statement, before chmod gives
    // the owner read, write and execute rights (0700).
    std::ofstream(Path) << Text;
    chmod(Path.c_str(), 0700);
  }

  // The arguments of the script's last run; empty when it did not run.
  std::vector<std::string> Received() const {
    std::vector<std::string> Args;
    std::ifstream In(FDir / "args.txt");
    if (!In) return Args;
    // Each line has the form "[arg]", and substr(1, size - 2) strips the brackets: "[a b]" of size
    // 5 gives "a b", and "[]" gives "".
    std::string Line;
    while (std::getline(In, Line)) Args.push_back(Line.substr(1, Line.size() - 2));
    return Args;
  }
  // Each test builds a new fixture with its own folder, so args.txt exists only if echo-args ran
  // in this test since the last ForgetRun.
  bool Ran() const { return fs::exists(FDir / "args.txt"); }
  void ForgetRun() const { fs::remove(FDir / "args.txt"); }

  const qortest::TTempDir FDir{"launch test."};
  std::string FScript;
  std::string FSavedOpener;
  fs::path FSavedCwd;
};

// Name labels the trace. Command and Params must come back as exactly these two arguments, in this
// order.
struct TArgsCase {
  const char* Name;
  const char* Command;
  const char* Params;
};

// Each command and parameter text must reach the program as one unchanged argument.
const TArgsCase kArgsCases[] = {
    {"blank in path", "/Users/me/My Music/Updater File.exe", "http://example.test/update record.xml"},
    {"semicolon", "a;touch SHOULD_NOT_EXIST", "b ; touch SHOULD_NOT_EXIST"},
    {"ampersand", "http://h/x?a=1&b=2", "c & touch SHOULD_NOT_EXIST &"},
    {"command substitution", "$(touch SHOULD_NOT_EXIST)", "`touch SHOULD_NOT_EXIST`"},
    {"quotes", "it's \"quoted\"", "'; touch SHOULD_NOT_EXIST; echo '"},
    {"pipe and redirect", "a | touch SHOULD_NOT_EXIST", "> SHOULD_NOT_EXIST"},
    {"variables and globs", "$HOME *", "${PATH} ~ ?"},
    {"non-ASCII", "/Musik/Café Ünïcode €.exe", "\xE2\x80\x8B"},
};

// The script is passed as the verb. A verb other than "open" runs as a command of its own name, so
// the composed line is 'script' 'command' 'params' and the script records the last two words.
TEST_F(LaunchShellAppTest, CommandAndParametersArriveAsOneWordEach) {
  fs::current_path(FDir.Path());  // where a broken quote would create SHOULD_NOT_EXIST
  for (const TArgsCase& Case : kArgsCases) {
    SCOPED_TRACE(Case.Name);
    ForgetRun();
    EXPECT_TRUE(TLaunchShellApp::Perform(Case.Command, Case.Params, FScript, false));
    // A split on blanks, an expansion or a lost quote would change the count or the text of the
    // words.
    EXPECT_EQ(Received(), (std::vector<std::string>{Case.Command, Case.Params}));
    // Each payload tries to create this name in the current folder, so its absence shows that no
    // part ran as shell code.
    EXPECT_FALSE(fs::exists(FDir / "SHOULD_NOT_EXIST"));
  }
}

TEST_F(LaunchShellAppTest, EachEntryPassesItsArguments) {
  const struct {
    const char* Name;
    std::function<bool()> Run;
    std::vector<std::string> Arguments;
  } Cases[] = {
      {"empty parameters add no argument",
       [&] { return LaunchShellAppAndWait("/tmp/a b", "", FScript) == 0; },
       {"/tmp/a b"}},
      {"empty verb runs the command itself",
       [&] { return LaunchShellApp(FScript, "one two", "", false); },
       {"one two"}},
      {"browser",
       [] { return TLaunchShellApp::OpenBrowser("http://h/p?a=1&b=$(id)"); },
       {"http://h/p?a=1&b=$(id)"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ForgetRun();
    EXPECT_TRUE(Case.Run());
    EXPECT_EQ(Received(), Case.Arguments);
  }
}

TEST_F(LaunchShellAppTest, VerbOpenRunsTheOpener) {
  TLaunchShellAppData Data;
  // Initialize with these arguments sets Verb to "open", and Perform on the record returns the
  // status, 0 for success.
  Data.Initialize("/some folder/file.txt", "", true);
  EXPECT_EQ(Data.Verb, "open");
  EXPECT_EQ(TLaunchShellApp::Perform(Data), 0);
  EXPECT_EQ(Received(), (std::vector<std::string>{"/some folder/file.txt"}));

  // Overload taking a handle first. An empty command with verb "open" still passes one empty word,
  // recorded as "[]" and read back as "".
  EXPECT_TRUE(TLaunchShellApp::Perform(7, "", "", "open", false));
  EXPECT_EQ(Received(), (std::vector<std::string>{""}));
}

TEST_F(LaunchShellAppTest, ComposedLineQuotesEveryWord) {
  // A fixed opener keeps the expected text free of the temporary path.
  TLaunchShellApp::SetOpenCommand("xdg-open");
  // Every word is wrapped in single quotes. An empty verb leaves the command alone, and empty
  // parameters add nothing. Inside a word, a single quote closes the quote, adds an escaped quote
  // and reopens it: it's becomes 'it'\''s'.
  EXPECT_EQ(LaunchShellApp_CommandLine("/tmp/BWQORUpdater.exe", "http://h/u.xml?a=1&b=2", "runas"),
            "'runas' '/tmp/BWQORUpdater.exe' 'http://h/u.xml?a=1&b=2'");
  EXPECT_EQ(LaunchShellApp_CommandLine("/My Folder", "", "open"), "'xdg-open' '/My Folder'");
  EXPECT_EQ(LaunchShellApp_CommandLine("it's", "", ""), "'it'\\''s'");
  // The string_view keeps the NUL byte inside its three characters, and any NUL makes the composed
  // line empty.
  EXPECT_EQ(LaunchShellApp_CommandLine(std::string_view("a\0b", 3), "", "open"), "");
}

TEST_F(LaunchShellAppTest, ResultsFollowTheShellStatus) {
  const std::string Fail = (FDir / "fail").string();
  // The bool form is false for a non-zero exit. PerformAndWait returns the raw wait status, which
  // WIFEXITED and WEXITSTATUS turn back into 3.
  EXPECT_FALSE(TLaunchShellApp::Perform(Fail, "", "", false));
  const int32_t Status = TLaunchShellApp::PerformAndWait(Fail, "", "");
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 3);

  // A verb other than "open" is a command of its own name: "runas" does not exist here.
  EXPECT_FALSE(TLaunchShellApp::Perform(FScript, "http://h/u.xml", "runas", false));
  EXPECT_NE(TLaunchShellApp::PerformAndWait(0, FScript, "", "runas"), 0);
  // The script never started, because the shell could not find "runas" as a command.
  EXPECT_FALSE(Ran());

  // A NUL byte cannot be handed to the shell: nothing runs.
  EXPECT_EQ(LaunchShellAppAndWait(std::string_view("x\0y", 3), "", FScript), -1);
  EXPECT_FALSE(LaunchShellApp(FScript, std::string_view("x\0y", 3), "", false));
  EXPECT_FALSE(Ran());
}

TEST_F(LaunchShellAppTest, OpenFolder) {
  // A missing folder is reported before anything is launched, as a message with "\r\n" before the
  // path.
  const std::string Missing = (FDir / "no such folder").string();
  EXPECT_EQ(TLaunchShellApp::OpenFolder(Missing), "Unable to find directory:\r\n" + Missing);
  EXPECT_FALSE(Ran());

  // ";" and "&" in the folder name must reach the opener inside one argument.
  const std::string Folder = (FDir / "a folder; with & stuff").string();
  fs::create_directory(Folder);
  EXPECT_EQ(TLaunchShellApp::OpenFolder(Folder), "");
  EXPECT_EQ(Received(), (std::vector<std::string>{Folder}));

  // echo-args now exits 1, and OpenFolder turns that status into the failure message. A result of
  // "" means success.
  std::ofstream(FDir / "status") << "1";
  EXPECT_EQ(TLaunchShellApp::OpenFolder(Folder), "Failed to open directory:\r\n" + Folder);
}

struct TMailCase {
  const char* Name;
  const char* Address;
  const char* Subject;
  const char* Body;
  const char* Link;
};

// EmailLink percent-encodes blanks, "+", "#", "%", "<", ">", "*" and control characters in
// address, subject and body, while "&" and "'" stay as written. SUBJECT comes after "?", and BODY
// is joined with "&". A body without a subject is dropped.
const TMailCase kMailCases[] = {
    {"address only", "support@brimwell.example", "", "", "mailto:support@brimwell.example"},
    {"body needs a subject", "a@b.example", "", "text", "mailto:a@b.example"},
    {"subject with blank", "a@b.example", "Hello World", "", "mailto:a@b.example?SUBJECT=Hello%20World"},
    {"plus and hash", "a+b@c.example", "#1 100%", "x+y <z>*",
     "mailto:a%2Bb@c.example?SUBJECT=%231%20100%25&BODY=x%2By%20%3Cz%3E%2A"},
    {"ampersand and quote stay", "a@b.example", "Q&A", "it's", "mailto:a@b.example?SUBJECT=Q&A&BODY=it's"},
    {"control and euro", "a@b.example", "line\nbreak", "5 \xE2\x82\xAC",
     "mailto:a@b.example?SUBJECT=line%0Abreak&BODY=5%20%20AC"},
};

TEST_F(LaunchShellAppTest, OpenEmail) {
  for (const TMailCase& Case : kMailCases) {
    SCOPED_TRACE(Case.Name);
    ForgetRun();
    EXPECT_EQ(TLaunchShellApp::EmailLink(Case.Address, Case.Subject, Case.Body), Case.Link);
    // OpenEmail hands the same link to the opener as a single argument.
    EXPECT_TRUE(TLaunchShellApp::OpenEmail(Case.Address, Case.Subject, Case.Body));
    EXPECT_EQ(Received(), (std::vector<std::string>{Case.Link}));
  }
}

// InitializeWithHandle overwrites the values set before it: Handle returns to 0, WorkingDirectory
// to "" and Verb to "open", and Command, Parameters and Wait take the arguments.
TEST(LaunchShellAppDataTest, InitializersSetTheRecord) {
  TLaunchShellAppData Data;
  Data.Handle = 9;
  Data.WorkingDirectory = "/x";
  Data.Verb = "runas";
  Data.InitializeWithHandle("cmd", "params", true);
  EXPECT_EQ(Data.Handle, 0u);
  EXPECT_EQ(Data.Command, "cmd");
  EXPECT_EQ(Data.WorkingDirectory, "");
  EXPECT_EQ(Data.Parameters, "params");
  EXPECT_EQ(Data.Verb, "open");
  EXPECT_TRUE(Data.Wait);
}

}  // namespace
