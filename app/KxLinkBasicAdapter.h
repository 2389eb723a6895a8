#pragma once
// The basic data module as the instrument link sees it (IKxLinkBasic): the link sits below the
// module and reaches it only through this adapter, which the program installs before it creates
// the link and keeps until the link is gone.
#include <QObject>

#include "KxLinkBasic.h"

class TKxLinkBasicAdapter : public QObject, public IKxLinkBasic {
  Q_OBJECT
 public:
  // Installs itself (KxLink_SetBasic).
  explicit TKxLinkBasicAdapter(QObject* AOwner = nullptr);
  // Uninstalls itself when still installed.
  ~TKxLinkBasicAdapter() override;

  void BindFileEvents(const TKxLinkFileHandlers& Handlers) override;
  void SetIsModified(bool Value) override;
  void SetIsFileLoaded(bool Value) override;
  QString IniFileName() const override;
  QString ExportFilter() const override;
  void HideSplash() override;
  void SetExportFileName(const QString& Name) override;
  void SetExportTarget(const QString& Name) override;
};
