#pragma once
// What the instrument link needs of the basic data module, which sits above it: the link binds
// its file handlers to the module's file events, marks the document modified and loaded, names
// its table's file after the module's INI file and hands the export window the export filter.
// The application installs an implementation before it creates the link.
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// The link's handlers of the basic data module's file events, sender first; a var parameter
// is a reference. Empty handlers unbind.
struct TKxLinkFileHandlers {
  std::function<void(QObject* Sender, const QString& sFileName)> OnFile_Clear;
  std::function<void(QObject* Sender, QString& sFileName)> OnFile_Load;
  std::function<void(QObject* Sender, const QString& sFileName, bool& bSaved)> OnFile_Save;
  std::function<void(QObject* Sender, const QString& sFileName, const QString& sFileExt,
                     bool& bSaved)>
      OnFile_Export;
};

class IKxLinkBasic {
 public:
  virtual ~IKxLinkBasic() = default;
  // Assigns the handlers to OnFile_Clear, OnFile_Load, OnFile_Save and OnFile_Export.
  virtual void BindFileEvents(const TKxLinkFileHandlers& Handlers) = 0;
  virtual void SetIsModified(bool Value) = 0;
  virtual void SetIsFileLoaded(bool Value) = 0;
  // The full name of the module's INI storage (KxAppIniFileStorage).
  virtual QString IniFileName() const = 0;
  // The filter of the module's export dialog (ExportDialog1), in the file-dialog form.
  virtual QString ExportFilter() const = 0;
  // Hides the splash screen before an error box (KxBase_Splash).
  virtual void HideSplash() {}
  // After an export: the file the export window really wrote, empty when it wrote nothing
  // (File_ExportName, which the module's status message names).
  virtual void SetExportFileName(const QString& /*Name*/) {}
  // After an export that wrote nothing or failed: the file the export window was to write
  // (File_ExportTarget), which the module's status message names.
  virtual void SetExportTarget(const QString& /*Name*/) {}
  // The About window (KxBase_FrmAbout) while it exists; the connection panel waits while it
  // shows.
  virtual QWidget* AboutForm() const { return nullptr; }
  // Picture `index` of the module's image list (cxImageListKxBasic); a null icon when it has
  // none, and the caller draws its own.
  virtual QIcon ImageListIcon(int index) const { return QIcon(); }
};

// The basic data module as the link sees it; nullptr while none exists. Not owned.
IKxLinkBasic* KxLink_Basic();
void KxLink_SetBasic(IKxLinkBasic* Basic);
