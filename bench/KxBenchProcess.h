#pragma once
// A benchmark's process on the offscreen platform with a home of its own, what it reads of
// itself (resident size and its peak, from /proc), and a dialog service that answers every
// question and file dialog as told.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "KxDialogs.h"

// Before the application object: no display, and settings and data under AHome only.
inline void KxBench_OffscreenIn(const QString& AHome) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", AHome.toLocal8Bit());
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_DATA_HOME");
}

// A "<key> <n> kB" line of /proc/self/status, in kB (0 when missing).
inline long KxBench_StatusKb(const char* AKey) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(AKey, 0) == 0) return std::atol(line.c_str() + std::strlen(AKey));
  return 0;
}
inline long KxBench_RssMb() { return KxBench_StatusKb("VmRSS:") / 1024; }
inline long KxBench_PeakMb() { return KxBench_StatusKb("VmHWM:") / 1024; }
// The peak starts again from the resident size now.
inline void KxBench_ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Answers every message with Answer and every file dialog with File (cancelled when empty); the
// messages asked are kept in Seen.
class TKxBenchDialogs final : public IKxDialogService {
 public:
  int Answer = mrNo;
  QString File;
  QStringList Seen;
  int MessageDlg(const QString& AMsg, TMsgDlgType, TMsgDlgButtons, const QString&) override {
    Seen << AMsg;
    return Answer;
  }
  bool OpenFile(TKxFileDialogRequest& ARequest) override { return Give(ARequest); }
  bool SaveFile(TKxFileDialogRequest& ARequest) override { return Give(ARequest); }

 private:
  bool Give(TKxFileDialogRequest& ARequest) const {
    ARequest.FileName = File;
    return !File.isEmpty();
  }
};
