/*
 * Tests TCliTool_Base through a subclass that makes its protected Notify_OnBusyChange and
 * Notify_OnFinished public. A new tool keeps the owner it was given and reports response code 0
 * with empty text. Each notification calls its handler with the tool as sender, and does nothing
 * when no handler is set.
 */
#include "server/CliTool_Base.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Exposes the notifications, as a client component does to itself.
class TTestTool : public TCliTool_Base {
 public:
  using TCliTool_Base::Notify_OnBusyChange;
  using TCliTool_Base::Notify_OnFinished;
  using TCliTool_Base::TCliTool_Base;
};

TEST(CliTool_Base, StartsWithoutOutcomeOrHandlers) {
  TObject Owner;
  TTestTool Tool(&Owner);
  EXPECT_EQ(Tool.Owner(), &Owner);
  EXPECT_EQ(Tool.Agent_LastResponseCode(), 0);
  EXPECT_EQ(Tool.Agent_LastResponseText(), "");
  Tool.Notify_OnBusyChange(true);  // nothing assigned: nothing happens
  Tool.Notify_OnFinished(false);
}

TEST(CliTool_Base, NotificationsRaiseTheirEventsWithTheToolAsSender) {
  TTestTool Tool(nullptr);
  std::vector<std::pair<TObject*, bool>> Busy, Finished;
  Tool.OnBusyChange = [&](TObject* Sender, bool IsBusy) { Busy.emplace_back(Sender, IsBusy); };
  Tool.OnFinished = [&](TObject* Sender, bool Success) { Finished.emplace_back(Sender, Success); };
  Tool.Notify_OnBusyChange(true);
  Tool.Notify_OnBusyChange(false);
  Tool.Notify_OnFinished(true);
  EXPECT_EQ(Busy, (std::vector<std::pair<TObject*, bool>>{{&Tool, true}, {&Tool, false}}));
  EXPECT_EQ(Finished, (std::vector<std::pair<TObject*, bool>>{{&Tool, true}}));
}

// The handler clears OnBusyChange during its own call. The test expects that call to finish, and
// the second notification to find no handler, so Calls ends at 1.
TEST(CliTool_Base, AHandlerMayReplaceItsEventWhileItRuns) {
  TTestTool Tool(nullptr);
  int Calls = 0;
  Tool.OnBusyChange = [&](TObject*, bool) {
    ++Calls;
    Tool.OnBusyChange = nullptr;
  };
  Tool.Notify_OnBusyChange(true);
  Tool.Notify_OnBusyChange(false);
  EXPECT_EQ(Calls, 1);
}

}  // namespace
