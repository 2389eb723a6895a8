#pragma once
// The basic data module as the link sees it: records what the link asks of it and keeps the
// handlers the link binds, so tests raise the file events as the module would.
#include <QString>

#include "KxLinkBasic.h"

class KxTestBasic : public IKxLinkBasic {
 public:
  KxTestBasic() { KxLink_SetBasic(this); }
  ~KxTestBasic() override { KxLink_SetBasic(nullptr); }
  void BindFileEvents(const TKxLinkFileHandlers& Handlers) override {
    handlers = Handlers;
    ++binds;
  }
  void SetIsModified(bool Value) override { IsModified = Value; }
  void SetIsFileLoaded(bool Value) override { IsFileLoaded = Value; }
  QString IniFileName() const override { return iniFileName; }
  QString ExportFilter() const override {
    return QStringLiteral("CSV files (*.csv)|*.csv|XML files (*.xml)|*.xml");
  }
  void HideSplash() override { ++splashHidden; }
  void SetExportFileName(const QString& Name) override {
    exportName = Name;
    ++exportNames;
  }

  TKxLinkFileHandlers handlers;
  int binds = 0;
  int splashHidden = 0;
  QString exportName = QStringLiteral("(not set)");
  int exportNames = 0;
  bool IsModified = false;
  bool IsFileLoaded = false;
  QString iniFileName = QStringLiteral("/tmp/kx-link-test/ZpxReader.ini");
};
