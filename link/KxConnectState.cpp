/*
 * Implements the connection panel's state machine. Each event method takes a snapshot with Look,
 * changes the phase and marks, then calls Notify, which emits Changed only when the painted values
 * differ. SetPhase is the one place the phase is assigned, and it clears the simulation and
 * no-instrument marks whenever the new phase is neither checking nor connected. ComFound and
 * DevFound are search progress outside the look, so changing them alone never emits Changed. The
 * check-end methods decide from the phase found at the end, so a check overtaken by clicks or port
 * changes during its event loop returns coIgnore or leaves the newer state alone.
 */
#include "KxConnectState.h"

// What the panel paints; Changed goes out only when it differs.
struct TKxConnectState::TLook {
  // The six compared values; FComFound and FDevFound are left out, so SearchCheckBegin clearing
  // DevFound alone emits nothing.
  TKxConnectPhase Phase;
  bool Simulation, NoInstrument, SearchFailed, SearchCaptionRed, RecordSwitch;
  bool operator==(const TLook&) const = default;
};

TKxConnectState::TKxConnectState(QObject* parent) : QObject(parent) {}

bool TKxConnectState::Searching() const {
  return FPhase == TKxConnectPhase::cpSearching || FPhase == TKxConnectPhase::cpSearchChecking;
}

bool TKxConnectState::ConnectedLook() const {
  return FPhase == TKxConnectPhase::cpChecking || FPhase == TKxConnectPhase::cpConnected;
}

TKxConnectState::TLook TKxConnectState::Look() const {
  return {FPhase, FSimulation, FNoInstrument, FSearchFailed, FSearchCaptionRed, FRecordSwitch};
}

void TKxConnectState::Notify(const TLook& before) {
  // The struct only defaults ==, hence the negation.
  if (!(Look() == before)) emit Changed();
}

void TKxConnectState::SetPhase(TKxConnectPhase phase) {
  FPhase = phase;
  // Simulation and the missing instrument belong to a connection only.
  if (!ConnectedLook()) {
    FSimulation = false;
    FNoInstrument = false;
  }
}

// ---- the connect button ----

TKxConnectAction TKxConnectState::ConnectClick() {
  const TLook before = Look();
  // Cleared before the switch, so even the disabled button during a search can take the red off
  // the caption and emit Changed.
  FSearchCaptionRed = false;
  TKxConnectAction action = TKxConnectAction::caNone;
  switch (FPhase) {
    case TKxConnectPhase::cpDisconnected:
    case TKxConnectPhase::cpSearchStopped:
      action = TKxConnectAction::caConnect;
      break;
    case TKxConnectPhase::cpChecking:
    case TKxConnectPhase::cpConnected:
      action = TKxConnectAction::caDisconnect;
      break;
    case TKxConnectPhase::cpSearching:
    case TKxConnectPhase::cpSearchChecking:
      break;  // the button is disabled while the search runs
  }
  Notify(before);
  return action;
}

void TKxConnectState::ConnectBegin(bool simulation) {
  const TLook before = Look();
  // cpChecking is a connected look, so SetPhase leaves the marks and the next lines set them for
  // this connection.
  SetPhase(TKxConnectPhase::cpChecking);
  FSimulation = simulation;
  FNoInstrument = false;
  FDevFound = false;
  Notify(before);
}

TKxCheckOutcome TKxConnectState::ConnectCheckEnd(bool found) {
  // Example: the port closed during the check, so PortChanged set cpDisconnected; the late end
  // returns coIgnore and emits nothing.
  if (FPhase != TKxConnectPhase::cpChecking) return TKxCheckOutcome::coIgnore;
  const TLook before = Look();
  SetPhase(TKxConnectPhase::cpConnected);
  // A missing instrument still leaves the port connected, only with the red caption.
  FNoInstrument = !found;
  if (found) FSearchFailed = false;
  Notify(before);
  return found ? TKxCheckOutcome::coFound : TKxCheckOutcome::coNoInstrument;
}

void TKxConnectState::Disconnect() {
  const TLook before = Look();
  SetPhase(TKxConnectPhase::cpDisconnected);
  FRecordSwitch = false;
  Notify(before);
}

// ---- the record button ----

bool TKxConnectState::RecordClick() {
  const TLook before = Look();
  // Toggles in any phase; callers decide whether recording is possible.
  FRecordSwitch = !FRecordSwitch;
  Notify(before);
  return FRecordSwitch;
}

void TKxConnectState::RecordOff() {
  const TLook before = Look();
  FRecordSwitch = false;
  Notify(before);
}

// ---- the search ----

TKxSearchAction TKxConnectState::SearchClick() {
  const TLook before = Look();
  FRecordSwitch = false;
  FSearchCaptionRed = false;
  FSearchFailed = false;
  TKxSearchAction action = TKxSearchAction::saStart;
  // Stopping while stepping ends at once; stopping during a check goes to cpSearchStopped so the
  // check's end still decides whether its port stays open.
  if (FPhase == TKxConnectPhase::cpSearching) {
    action = TKxSearchAction::saAbort;
    SetPhase(TKxConnectPhase::cpDisconnected);
  } else if (FPhase == TKxConnectPhase::cpSearchChecking) {
    action = TKxSearchAction::saAbort;
    SetPhase(TKxConnectPhase::cpSearchStopped);
  } else {
    // Any other phase, connected included, starts a fresh search from before the first port.
    SetPhase(TKxConnectPhase::cpSearching);
    FComFound = -1;
    FDevFound = false;
  }
  Notify(before);
  return action;
}

void TKxConnectState::SearchAt(int index) {
  FComFound = index;
  FDevFound = false;
}

void TKxConnectState::SearchOpened() { FDevFound = true; }

void TKxConnectState::SearchCheckBegin() {
  const TLook before = Look();
  FDevFound = false;
  // Outside cpSearching only DevFound is cleared; the phase stays.
  if (FPhase == TKxConnectPhase::cpSearching) SetPhase(TKxConnectPhase::cpSearchChecking);
  Notify(before);
}

TKxCheckOutcome TKxConnectState::SearchCheckEnd(bool found) {
  const TLook before = Look();
  TKxCheckOutcome outcome = TKxCheckOutcome::coIgnore;
  // First the phase picks the outcome, then the outcome changes the state; coNoInstrument is never
  // produced here. Example: stopped during the check (cpSearchStopped) and not found gives
  // coClose, so disconnected with the record switch off.
  switch (FPhase) {
    case TKxConnectPhase::cpSearchChecking:
      outcome = found ? TKxCheckOutcome::coFound : TKxCheckOutcome::coNextPort;
      break;
    case TKxConnectPhase::cpSearchStopped:
      outcome = found ? TKxCheckOutcome::coFound : TKxCheckOutcome::coClose;
      break;
    case TKxConnectPhase::cpConnected:
      // Connected again during the check of a stopped search: a found instrument is reported
      // once more, a missing one leaves the newer connection alone.
      if (found) outcome = TKxCheckOutcome::coFound;
      break;
    case TKxConnectPhase::cpDisconnected:
    case TKxConnectPhase::cpChecking:
    case TKxConnectPhase::cpSearching:
      break;  // closed since, or a new search owns the port
  }
  switch (outcome) {
    case TKxCheckOutcome::coFound:
      SetPhase(TKxConnectPhase::cpConnected);
      // SetPhase to cpConnected keeps a simulation mark left from a connected phase, so it is
      // cleared explicitly.
      FSimulation = false;
      FNoInstrument = false;
      FSearchFailed = false;
      break;
    case TKxCheckOutcome::coNextPort:
      SetPhase(TKxConnectPhase::cpSearching);
      FRecordSwitch = false;
      break;
    case TKxCheckOutcome::coClose:
      SetPhase(TKxConnectPhase::cpDisconnected);
      FRecordSwitch = false;
      break;
    case TKxCheckOutcome::coIgnore:
    case TKxCheckOutcome::coNoInstrument:
      break;
  }
  Notify(before);
  return outcome;
}

void TKxConnectState::SearchNotFound() {
  const TLook before = Look();
  // Only a stepping search can run out of ports; in any other phase nothing changes.
  if (FPhase == TKxConnectPhase::cpSearching) {
    SetPhase(TKxConnectPhase::cpDisconnected);
    FSearchFailed = true;
    FSearchCaptionRed = true;
  }
  Notify(before);
}

void TKxConnectState::SearchListRebuilt(int index) {
  // Outside a search the index is dropped.
  if (Searching()) FComFound = index;
}

// ---- the link and the timers ----

void TKxConnectState::PortChanged(bool open) {
  const TLook before = Look();
  switch (FPhase) {
    case TKxConnectPhase::cpDisconnected:
    case TKxConnectPhase::cpSearchStopped:
      // Opened by someone else (the re-connect question, a connect click during the stopped
      // search's check).
      if (open) SetPhase(TKxConnectPhase::cpConnected);
      break;
    case TKxConnectPhase::cpChecking:
      // A check only waits on an open port: a close means the port was taken away.
      if (!open) SetPhase(TKxConnectPhase::cpDisconnected);
      break;
    case TKxConnectPhase::cpConnected:
      // An open report while connected takes the red off until the next ColourTick sets it again.
      if (open)
        FNoInstrument = false;  // the colour timer tells again
      else
        SetPhase(TKxConnectPhase::cpDisconnected);
      break;
    case TKxConnectPhase::cpSearching:
    case TKxConnectPhase::cpSearchChecking:
      break;
  }
  Notify(before);
}

void TKxConnectState::ColourTick(bool sending) {
  if (!ConnectedLook()) return;
  const TLook before = Look();
  // Example: not simulated and nothing sending gives true, the red connect caption; a simulation
  // never turns it red.
  FNoInstrument = !(FSimulation || sending);
  Notify(before);
}

bool TKxConnectState::CloseGranted() {
  const TLook before = Look();
  bool ended = true;
  // Stops the search like SearchClick but keeps the record switch and captions; cpSearchStopped
  // counts as not running and returns false.
  if (FPhase == TKxConnectPhase::cpSearching)
    SetPhase(TKxConnectPhase::cpDisconnected);
  else if (FPhase == TKxConnectPhase::cpSearchChecking)
    SetPhase(TKxConnectPhase::cpSearchStopped);
  else
    ended = false;
  Notify(before);
  return ended;
}
