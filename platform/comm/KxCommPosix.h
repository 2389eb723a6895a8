#pragma once
// The comm device on a Linux tty: termios2 (any rate through BOTHER), exclusive use through
// flock and TIOCEXCL, an edge-triggered epoll wait woken by an eventfd, time-outs as poll
// deadlines, queue counts from TIOCINQ/TIOCOUTQ, line events from TIOCGICOUNT deltas.
#include <atomic>
#include <mutex>

#include "KxComm.h"

struct termios2;
// The line settings of a device control block (false for a size, parity or stop-bit code the
// line cannot have). A DTR/DSR handshake has no kernel support: DTR is then held on.
bool KxComm_DcbToTermios(const TKxDCB& dcb, termios2& tio);

class TKxPosixCommDevice final : public CommDevice {
 public:
  // Opens path for exclusive use; null with KxComm_LastError() set on failure.
  static std::unique_ptr<CommDevice> Open(const QString& path);
  ~TKxPosixCommDevice() override;

  bool SetupComm(uint32_t inQueue, uint32_t outQueue) override;
  bool GetCommState(TKxDCB& dcb) override;
  bool SetCommState(const TKxDCB& dcb) override;
  bool GetCommTimeouts(TKxCommTimeouts& t) override;
  bool SetCommTimeouts(const TKxCommTimeouts& t) override;
  bool SetCommMask(uint32_t mask) override;
  bool GetCommMask(uint32_t& mask) override;
  bool WaitCommEvent(uint32_t& events) override;
  bool ReadFile(void* buf, uint32_t n, uint32_t& done, bool wait) override;
  bool WriteFile(const void* buf, uint32_t n, uint32_t& done, bool wait) override;
  bool ClearCommError(uint32_t& errors, uint32_t& inQue, uint32_t& outQue) override;
  bool PurgeComm(uint32_t flags) override;
  bool SetCommBreak() override;
  bool ClearCommBreak() override;
  bool TransmitCommChar(char c) override;
  bool GetCommModemStatus(uint32_t& status) override;
  void Cancel() override;

  int Handle() const { return FFd; }

 private:
  TKxPosixCommDevice() = default;
  struct Counts {
    int cts = 0, dsr = 0, rng = 0, dcd = 0, brk = 0, errs = 0;
  };
  bool readCounts(Counts& c) const;
  void signal(int efd) const;
  static void drain(int efd);
  // Reads what is there now into buf (bytes from the look-ahead first); -1 with errno on an error.
  long readNow(char* buf, uint32_t n);
  // Moves the waiting input into the look-ahead; returns whether one of the new bytes is ch.
  bool pullInput(char ch, bool& gone);
  // Waits for the fd (events) or an abort until deadlineMs (-1: none). 1 ready, 0 time-out,
  // -1 error (errno set).
  int waitIo(short events, long long deadlineMs, uint32_t abortGen);

  int FFd = -1;
  int FEpoll = -1;
  int FWake = -1;   // wakes the event wait (mask change, cancel, transmit started)
  int FAbort = -1;  // wakes blocking transfers (purge abort, cancel)
  std::atomic<uint32_t> FMask{0};
  std::atomic<uint32_t> FMaskGen{0};
  std::atomic<uint32_t> FAbortGen{0};
  std::atomic<bool> FCancelled{false};
  std::atomic<bool> FTxPending{false};
  std::atomic<bool> FStripNull{false};
  bool FCountsOk = false;

  mutable std::mutex FLock;  // state below
  TKxDCB FDcb;
  TKxCommTimeouts FTimeouts;
  uint32_t FInQueue = 0, FOutQueue = 0;
  Counts FCounts;  // the waiter's baseline

  std::mutex FInLock;  // the look-ahead and reads of the fd
  QByteArray FLookAhead;
};
