#pragma once
// The connection panel's state: disconnected, connecting, connected, or searching the ports, and
// the marks the panel shows with it (red captions, the record switch). The panel reports what
// happens (clicks, the link's port changes, the ends of device checks) and paints the state on
// Changed; the decisions are taken here, from the state, never from the widgets.
//
// A device check processes events for about a second, so clicks and port changes run inside it
// and a check may end after something else has taken over. Checks nest (an inner one always
// ends before an outer one), and the checking phases are left as every check ends, so a check
// that finds its phase changed knows it was overtaken.
#include <QObject>

enum class TKxConnectPhase {
  cpDisconnected,    // port closed: "&Connect", the list and Search at hand
  cpChecking,        // the connect click waits for the device check: the connected look
  cpConnected,       // port open, or the simulation: "Dis&connect", recording at hand
  cpSearching,       // the search steps through the ports: "&Search stop" only
  cpSearchChecking,  // the search waits for the device check of a port
  cpSearchStopped,   // the search was stopped during its check: disconnected look; the check's
                     // end still decides whether the port stays open
};

// What a click of the connect button does.
enum class TKxConnectAction { caNone, caConnect, caDisconnect };
// What a click of the search button does.
enum class TKxSearchAction { saStart, saAbort };
// What the end of a device check leads to.
enum class TKxCheckOutcome {
  coIgnore,        // overtaken: whatever came meanwhile owns the port
  coFound,         // the instrument sends: connected
  coNoInstrument,  // the connect click's port is open, no instrument sends
  coNextPort,      // the search closes the port and tries the next one
  coClose,         // the stopped search closes the port and ends
};

class TKxConnectState : public QObject {
  Q_OBJECT
 public:
  explicit TKxConnectState(QObject* parent = nullptr);

  TKxConnectPhase Phase() const { return FPhase; }
  // The search runs (stepping or checking a port).
  bool Searching() const;
  // "Dis&connect" shows: connecting or connected.
  bool ConnectedLook() const;
  // Connected to the simulation: no port is open.
  bool Simulation() const { return FSimulation; }
  // Connected, yet no instrument sends: the connect caption is red.
  bool NoInstrument() const { return FNoInstrument; }
  // The last search found no sending instrument: the search caption reads "&Seek" ...
  bool SearchFailed() const { return FSearchFailed; }
  // ... in red until the next click of either button.
  bool SearchCaptionRed() const { return FSearchCaptionRed; }
  // The record switch (the record button's Tag 5 when on, 3 when off).
  bool RecordSwitch() const { return FRecordSwitch; }
  // The list index the search tries (-1 before the first port).
  int ComFound() const { return FComFound; }
  // The search has opened the port at ComFound and checks it next.
  bool DevFound() const { return FDevFound; }

  // ---- the connect button ----
  // Connect while disconnected (or the search stopped), disconnect while connecting or
  // connected; nothing while searching. The search caption loses its red in any case.
  TKxConnectAction ConnectClick();
  // The connect click opened its port (or chose the simulation) and checks the device.
  void ConnectBegin(bool simulation);
  // The connect click's check ended; ignored unless the click is still checking.
  TKxCheckOutcome ConnectCheckEnd(bool found);
  // The user disconnected: the record switch goes off.
  void Disconnect();

  // ---- the record button ----
  // Switches recording over; the new switch.
  bool RecordClick();
  void RecordOff();

  // ---- the search ----
  // Starts a search, or stops the one that runs. Either way the record switch goes off and both
  // captions lose their red.
  TKxSearchAction SearchClick();
  // The search opens the port of list entry index.
  void SearchAt(int index);
  // The search opened the port again; the device check is next.
  void SearchOpened();
  // The search checks the device on its port.
  void SearchCheckBegin();
  // The search's check ended. Overtaken by a new search: ignored. Found: connected, whether or
  // not the search was stopped meanwhile. Missing: the next port while the search runs, the end
  // of the search when it was stopped; ignored when something else has taken the port since.
  TKxCheckOutcome SearchCheckEnd(bool found);
  // No port was left to try: disconnected, with the red "&Seek" caption.
  void SearchNotFound();
  // The port list was rebuilt during the search: it goes on after entry index.
  void SearchListRebuilt(int index);

  // ---- the link and the timers ----
  // The link reported the port's open state (OnConnectionChange). A search opens and closes
  // ports as it goes; otherwise a port that opens means connected, one that closes disconnected.
  void PortChanged(bool open);
  // The colour timer: whether an instrument sends.
  void ColourTick(bool sending);
  // The program's close was granted: a search ends at once, as if stopped, so that no further
  // port is opened. True when a search was running.
  bool CloseGranted();

 signals:
  // The state the panel paints has changed.
  void Changed();

 private:
  struct TLook;
  TLook Look() const;
  void SetPhase(TKxConnectPhase phase);
  // Emits Changed when the look differs from `before`.
  void Notify(const TLook& before);

  TKxConnectPhase FPhase = TKxConnectPhase::cpDisconnected;
  bool FSimulation = false;
  bool FNoInstrument = false;
  bool FSearchFailed = false;
  bool FSearchCaptionRed = false;
  bool FRecordSwitch = false;
  int FComFound = -1;
  bool FDevFound = false;
};
