// The connection panel's state without the panel: what each click, port change and end of a
// device check does in each phase, the marks shown with the phases, and when Changed goes out.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "KxConnectState.h"

namespace {

using P = TKxConnectPhase;

const char* Name(P p) {
  switch (p) {
    case P::cpDisconnected:
      return "D";
    case P::cpChecking:
      return "K";
    case P::cpConnected:
      return "C";
    case P::cpSearching:
      return "S";
    case P::cpSearchChecking:
      return "SK";
    case P::cpSearchStopped:
      return "SX";
  }
  return "?";
}

const char* Name(TKxCheckOutcome o) {
  switch (o) {
    case TKxCheckOutcome::coIgnore:
      return "ignore";
    case TKxCheckOutcome::coFound:
      return "found";
    case TKxCheckOutcome::coNoInstrument:
      return "no instrument";
    case TKxCheckOutcome::coNextPort:
      return "next port";
    case TKxCheckOutcome::coClose:
      return "close";
  }
  return "?";
}

const char* Name(TKxConnectAction a) {
  switch (a) {
    case TKxConnectAction::caNone:
      return "none";
    case TKxConnectAction::caConnect:
      return "connect";
    case TKxConnectAction::caDisconnect:
      return "disconnect";
  }
  return "?";
}

// Brings a fresh state into phase p the way the panel does.
void Reach(TKxConnectState& s, P p) {
  switch (p) {
    case P::cpDisconnected:
      break;
    case P::cpChecking:
      s.ConnectBegin(false);
      break;
    case P::cpConnected:
      s.ConnectBegin(false);
      s.ConnectCheckEnd(true);
      break;
    case P::cpSearching:
      s.SearchClick();
      break;
    case P::cpSearchChecking:
      s.SearchClick();
      s.SearchCheckBegin();
      break;
    case P::cpSearchStopped:
      s.SearchClick();
      s.SearchCheckBegin();
      s.SearchClick();
      break;
  }
  ASSERT_EQ(s.Phase(), p);
}

const QList<P> kPhases = {P::cpDisconnected, P::cpChecking,       P::cpConnected,
                          P::cpSearching,    P::cpSearchChecking, P::cpSearchStopped};

}  // namespace

// One row per event; one cell per phase, in the order D (disconnected), K (the connect click's
// check), C (connected), S (searching), SK (the search's check), SX (the search stopped during
// its check): the phase afterwards and what the event answered.
TEST(ConnectState, EachEventInEachPhase) {
  struct Row {
    const char* event;
    std::function<QString(TKxConnectState&)> apply;
    QStringList cells;
  };
  const QList<Row> rows = {
      {"connect click",
       [](TKxConnectState& s) { return QString(Name(s.ConnectClick())); },
       {"D connect", "K disconnect", "C disconnect", "S none", "SK none", "SX connect"}},
      {"search click",
       [](TKxConnectState& s) {
         return QString(s.SearchClick() == TKxSearchAction::saStart ? "start" : "abort");
       },
       {"S start", "S start", "S start", "D abort", "SX abort", "S start"}},
      // The search opens and closes ports itself; a port opened by someone else while
      // disconnected is a connection, a closed one ends any other.
      {"port opened",
       [](TKxConnectState& s) {
         s.PortChanged(true);
         return QString();
       },
       {"C", "K", "C", "S", "SK", "C"}},
      {"port closed",
       [](TKxConnectState& s) {
         s.PortChanged(false);
         return QString();
       },
       {"D", "D", "D", "S", "SK", "SX"}},
      // Only the check of the connect click that is still checking counts.
      {"connect check found",
       [](TKxConnectState& s) { return QString(Name(s.ConnectCheckEnd(true))); },
       {"D ignore", "C found", "C ignore", "S ignore", "SK ignore", "SX ignore"}},
      {"connect check missing",
       [](TKxConnectState& s) { return QString(Name(s.ConnectCheckEnd(false))); },
       {"D ignore", "C no instrument", "C ignore", "S ignore", "SK ignore", "SX ignore"}},
      // A new search owns the port; a found instrument is reported even after a stop; a missing
      // one closes the port only while the search (or its stop) still has it.
      {"search check found",
       [](TKxConnectState& s) { return QString(Name(s.SearchCheckEnd(true))); },
       {"D ignore", "K ignore", "C found", "S ignore", "C found", "C found"}},
      {"search check missing",
       [](TKxConnectState& s) { return QString(Name(s.SearchCheckEnd(false))); },
       {"D ignore", "K ignore", "C ignore", "S ignore", "S next port", "D close"}},
      {"close granted",
       [](TKxConnectState& s) { return QString(s.CloseGranted() ? "ended" : ""); },
       {"D", "K", "C", "D ended", "SX ended", "SX"}},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(row.cells.size(), kPhases.size()) << row.event;
    for (int i = 0; i < kPhases.size(); ++i) {
      TKxConnectState s;
      Reach(s, kPhases[i]);
      const QString answer = row.apply(s);
      const QString cell = QString(Name(s.Phase())) + (answer.isEmpty() ? "" : " " + answer);
      EXPECT_EQ(cell, row.cells[i]) << row.event << " in " << Name(kPhases[i]);
    }
  }
}

// The re-entries of a device check, which processes events for a second, told as the panel
// lives them.
TEST(ConnectState, ACheckOvertakenInsideItsSecondLeavesTheNewerOwnerAlone) {
  {
    SCOPED_TRACE("stopped and started again: the old check's end is ignored");
    TKxConnectState s;
    Reach(s, P::cpSearchChecking);
    s.SearchClick();
    s.SearchClick();
    s.SearchAt(0);  // the new search's first step runs inside the old check
    EXPECT_EQ(s.SearchCheckEnd(false), TKxCheckOutcome::coIgnore);
    EXPECT_EQ(s.Phase(), P::cpSearching);
    EXPECT_EQ(s.ComFound(), 0);
  }
  {
    SCOPED_TRACE("stopped, then connected on a silent port: the failed check keeps that port");
    TKxConnectState s;
    Reach(s, P::cpSearchChecking);
    s.SearchClick();
    ASSERT_EQ(s.ConnectClick(), TKxConnectAction::caConnect);
    s.PortChanged(true);
    s.ConnectBegin(false);
    EXPECT_EQ(s.ConnectCheckEnd(false), TKxCheckOutcome::coNoInstrument);
    EXPECT_EQ(s.SearchCheckEnd(false), TKxCheckOutcome::coIgnore);
    EXPECT_EQ(s.Phase(), P::cpConnected);
    EXPECT_TRUE(s.NoInstrument());
  }
  {
    SCOPED_TRACE("disconnected and connected again during the check: the newer check decides");
    TKxConnectState s;
    Reach(s, P::cpChecking);
    ASSERT_EQ(s.ConnectClick(), TKxConnectAction::caDisconnect);
    s.PortChanged(false);
    s.Disconnect();
    ASSERT_EQ(s.ConnectClick(), TKxConnectAction::caConnect);
    s.PortChanged(true);
    s.ConnectBegin(false);
    EXPECT_EQ(s.ConnectCheckEnd(true), TKxCheckOutcome::coFound);  // the inner, newer one
    EXPECT_EQ(s.ConnectCheckEnd(false), TKxCheckOutcome::coIgnore);
    EXPECT_FALSE(s.NoInstrument());
  }
  {
    SCOPED_TRACE("the port removed during the connect click's check");
    TKxConnectState s;
    Reach(s, P::cpChecking);
    s.PortChanged(false);
    EXPECT_EQ(s.ConnectCheckEnd(false), TKxCheckOutcome::coIgnore);
    EXPECT_EQ(s.Phase(), P::cpDisconnected);
  }
  {
    SCOPED_TRACE("the close granted during the search's check: no further port");
    TKxConnectState s;
    Reach(s, P::cpSearchChecking);
    EXPECT_TRUE(s.CloseGranted());
    EXPECT_EQ(s.SearchCheckEnd(false), TKxCheckOutcome::coClose);
    EXPECT_EQ(s.Phase(), P::cpDisconnected);
  }
}

TEST(ConnectState, CaptionMarksComeAndGoWithTheirPhases) {
  TKxConnectState s;
  // A failed search: "&Seek" in red; a connect click takes the red, a new search the caption.
  s.SearchClick();
  s.SearchNotFound();
  EXPECT_EQ(s.Phase(), P::cpDisconnected);
  EXPECT_TRUE(s.SearchFailed());
  EXPECT_TRUE(s.SearchCaptionRed());
  s.ConnectClick();
  EXPECT_TRUE(s.SearchFailed());
  EXPECT_FALSE(s.SearchCaptionRed());
  s.ConnectBegin(false);
  s.ConnectCheckEnd(false);
  EXPECT_TRUE(s.SearchFailed()) << "a port without instrument ends no failed search";
  EXPECT_TRUE(s.NoInstrument());
  // The colour timer follows the instrument; a newly reported open port starts afresh.
  s.ColourTick(true);
  EXPECT_FALSE(s.NoInstrument());
  s.ColourTick(false);
  EXPECT_TRUE(s.NoInstrument());
  s.PortChanged(true);
  EXPECT_FALSE(s.NoInstrument());
  s.ColourTick(false);
  s.ConnectClick();
  s.PortChanged(false);
  EXPECT_FALSE(s.NoInstrument()) << "only a connection misses its instrument";
  s.ColourTick(false);
  EXPECT_FALSE(s.NoInstrument()) << "the colour timer paints nothing while disconnected";
  s.SearchClick();
  EXPECT_FALSE(s.SearchFailed());
  s.SearchClick();

  // The simulation counts as sending and ends with its connection.
  s.ConnectBegin(true);
  EXPECT_EQ(s.ConnectCheckEnd(true), TKxCheckOutcome::coFound);
  s.ColourTick(false);
  EXPECT_TRUE(s.Simulation());
  EXPECT_FALSE(s.NoInstrument());
  s.PortChanged(false);  // a rebuilt list selects a port again
  EXPECT_FALSE(s.Simulation());
  EXPECT_EQ(s.Phase(), P::cpDisconnected);

  // An instrument found clears the failed mark.
  s.SearchClick();
  s.SearchNotFound();
  s.ConnectBegin(false);
  s.ConnectCheckEnd(true);
  EXPECT_FALSE(s.SearchFailed());
}

TEST(ConnectState, TheRecordSwitchGoesOffWithEveryDisconnectAndSearchButNotWithARemoval) {
  TKxConnectState s;
  Reach(s, P::cpConnected);
  EXPECT_TRUE(s.RecordClick());
  EXPECT_FALSE(s.RecordClick());
  struct Case {
    const char* what;
    std::function<void(TKxConnectState&)> act;
    bool on;
  };
  const QList<Case> cases = {
      {"disconnect", [](TKxConnectState& x) { x.Disconnect(); }, false},
      {"search", [](TKxConnectState& x) { x.SearchClick(); }, false},
      {"record off", [](TKxConnectState& x) { x.RecordOff(); }, false},
      {"port removed", [](TKxConnectState& x) { x.PortChanged(false); }, true},
  };
  for (const Case& c : cases) {
    TKxConnectState x;
    Reach(x, P::cpConnected);
    x.RecordClick();
    c.act(x);
    EXPECT_EQ(x.RecordSwitch(), c.on) << c.what;
  }
}

TEST(ConnectState, TheSearchPositionFollowsItsSteps) {
  TKxConnectState s;
  EXPECT_EQ(s.ComFound(), -1);
  EXPECT_FALSE(s.DevFound());
  s.SearchClick();
  s.SearchAt(2);
  s.SearchOpened();
  EXPECT_EQ(s.ComFound(), 2);
  EXPECT_TRUE(s.DevFound());
  s.SearchListRebuilt(1);
  EXPECT_EQ(s.ComFound(), 1);
  s.SearchCheckBegin();
  EXPECT_FALSE(s.DevFound());
  EXPECT_EQ(s.SearchCheckEnd(false), TKxCheckOutcome::coNextPort);
  s.SearchAt(3);
  s.SearchClick();  // stopped
  s.SearchListRebuilt(0);
  EXPECT_EQ(s.ComFound(), 3) << "a stopped search keeps no position to move";
  s.SearchClick();
  EXPECT_EQ(s.ComFound(), -1) << "a new search starts before the first entry";
}

TEST(ConnectState, ChangedGoesOutOncePerChangeOfWhatThePanelPaints) {
  TKxConnectState s;
  int changes = 0;
  QObject::connect(&s, &TKxConnectState::Changed, [&] { ++changes; });
  s.PortChanged(false);
  s.ColourTick(false);
  s.RecordOff();
  EXPECT_EQ(changes, 0) << "nothing changed";
  s.SearchClick();
  EXPECT_EQ(changes, 1);
  s.SearchAt(0);
  s.SearchOpened();
  s.SearchListRebuilt(0);
  s.PortChanged(true);
  EXPECT_EQ(changes, 1) << "the search's position is not painted";
  s.SearchCheckBegin();
  EXPECT_EQ(changes, 2);
  s.SearchCheckEnd(true);
  EXPECT_EQ(changes, 3);
  s.RecordClick();
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(s.ConnectCheckEnd(true), TKxCheckOutcome::coIgnore);
  EXPECT_EQ(changes, 4);
}
