// The current data file's name and state, and the file actions: New, Open, Save As, Next,
// Previous and Export.
#include "UDmKxBasic.h"

#include <QFileInfo>
#include <stdexcept>

#include "KxGuard.h"
#include "KxStr_Helper.h"
#include "KxSys_Folders.h"
#include "UDmKxBasic_Internal.h"

using KxBasic::ask;

namespace {
// What escaped a file handler, naming the file when its message does not: a storage error
// ("[KxData][Std]-710. Invalid binary storage") says nothing of the file it was reading.
[[noreturn]] void raiseNamingFile(std::exception_ptr e, const QString& verb,
                                  const QString& fileName) {
  const QString msg = KxGuard_Message(e);
  if (fileName.isEmpty() || msg.contains(fileName)) std::rethrow_exception(e);
  throw std::runtime_error(
      QStringLiteral("Cannot %1 file \"%2\". %3").arg(verb, fileName, msg).toStdString());
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// File state

QString TDmKxBasic::File_ActName() const { return FFileSaveAs1Dialog.FileName; }

void TDmKxBasic::SetFile_ActName(const QString& value) {
  if (FFileOpen1Dialog.FileName == value && FFileSaveAs1Dialog.FileName == value) return;
  FFileOpen1Dialog.FileName = value;
  FFileSaveAs1Dialog.FileName = value;
  SetFile_ActInitialDir(folderPart(value));
  OnFileNameChangedEvent(this);
  UpdateActions();
}

QString TDmKxBasic::File_ActInitialDir() const { return FFileOpen1Dialog.InitialDir; }

QString TDmKxBasic::initialDir(const QString& value) {
  QString v = value.isEmpty() ? defaultDocFolder(true) : value;
  if (!v.isEmpty() && !v.endsWith(QLatin1Char('/'))) v += QLatin1Char('/');
  return v;
}

void TDmKxBasic::SetFile_ActInitialDir(const QString& value) {
  const QString v = initialDir(value);
  FFileOpen1Dialog.InitialDir = folderPart(v);
  FFileSaveAs1Dialog.InitialDir = FFileOpen1Dialog.InitialDir;
}

void TDmKxBasic::SetFile_ExportInitialDir(const QString& value) {
  const QString v = initialDir(value);
  FFileExport1Dialog.InitialDir = folderPart(v);
  FFile_ExportInitialDir = FFileExport1Dialog.InitialDir;
}

void TDmKxBasic::SetIsModified(bool value) {
  if (value == FIsModified) return;
  FIsModified = value;
  bool bModified = value;  // a copy: the handler's change has no effect
  OnModifiedChanged(this, bModified);
  UpdateActions();
}

void TDmKxBasic::SetIsFileLoaded(bool value) {
  FIsFileLoaded = value;
  UpdateActions();
}

QString TDmKxBasic::File_NewName_Create() {
  TemplateNewFile_Name = namePart(TemplateNewFile_Name);
  if (!TemplateNewFile_Ext.isEmpty() && !TemplateNewFile_Ext.startsWith(QLatin1Char('.')))
    TemplateNewFile_Ext.prepend(QLatin1Char('.'));
  TemplateNewFile_Ext = KxSys_ExtractFileExt(TemplateNewFile_Ext);
  QString folder = File_ActInitialDir();
  // A folder that vanished or that the user may not write in cannot take the new file: every
  // New would fail there again.
  const QFileInfo dir(folder);
  if (!dir.isDir() || !dir.isWritable()) folder = defaultDocFolder(true);
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  for (qint64 n = 1;; ++n) {
    const QString name = folder + TemplateNewFile_Name + QString::number(n) + TemplateNewFile_Ext;
    // Anything of that name counts as taken: a folder cannot become the new data file either,
    // and a link (even to nowhere) is not replaced.
    const QFileInfo fi(name);
    if (!fi.exists() && !fi.isSymLink()) return name;
  }
}

void TDmKxBasic::Table_Clear() { OnTable_Clear(this); }

void TDmKxBasic::SetLoadSave_Filter(const QString& sFilter, const QString& sDef) {
  FOpenDialog1.Filter = sFilter;
  FOpenDialog1.DefaultExt = sDef;
  FSaveDialog1.Filter = sFilter;
  FSaveDialog1.DefaultExt = sDef;
  FFileOpen1Dialog.Filter = sFilter;
  FFileOpen1Dialog.DefaultExt = sDef;
  FFileSaveAs1Dialog.Filter = sFilter;
  FFileSaveAs1Dialog.DefaultExt = sDef;
}

bool TDmKxBasic::saveBeforeLeaving() {
  if (File_ActName().isEmpty()) {
    // An unnamed recording is saved under a name the user chooses, never under an empty one.
    if (!FileSaveAs1Execute()) return false;
  } else {
    FileSaveAs1Accept();
  }
  return FSaveAsTag == 0 && !FIsModified;
}

void TDmKxBasic::ActionFileNewExecute() {
  File_NewName = File_NewName_Create();
  if (FIsModified) {
    const int r =
        ask(QStringLiteral("The actual document \"%1\" was modified.\r\n\r\nDo you want to "
                           "save the content before creating new file ?")
                .arg(namePart(File_ActName())),
            mbYesNoCancel);
    const QString notCreated =
        QStringLiteral("File \"%1\" not created, aborted by user").arg(namePart(File_NewName));
    if (r == mrYes) {
      FSaveFile_Last.clear();
      bool ran = true;
      if (File_ActName().isEmpty()) {
        // Proposing the name names the document at once, also when the dialog is cancelled.
        FFileSaveAs1Dialog.FileName = File_NewName;
        ran = FileSaveAs1Execute();
      } else {
        FileSaveAs1Accept();
      }
      if (!ran || FSaveAsTag != 0 || FIsModified) {
        DoStatusBarNotify(notCreated, false);
        return;
      }
    } else if (r != mrNo) {
      DoStatusBarNotify(notCreated, false);
      return;
    }
  }
  // New always ends with an empty document under a name no file has: the save just made may
  // have written the proposed name (a recording named by a cancelled Save As), and loading that
  // would bring the recording back as the "new" file.
  const QFileInfo proposed(File_NewName);
  if (proposed.exists() || proposed.isSymLink()) File_NewName = File_NewName_Create();
  // The file could not be made: the loaded document stays, under its own name.
  loadDocument(File_NewName, QStringLiteral("File \"%1\" NOT created, please check drive"),
               QStringLiteral("create"));
  SetIsFileLoaded(true);
  DoStatusBarNotify(QStringLiteral("File \"%1\" created").arg(namePart(File_ActName())), false);
  SetIsModified(false);
  File_NewName.clear();
  // The new file is the document's own: saving it again asks no overwrite question.
  FSaveFile_Last = File_ActName();
}

void TDmKxBasic::FileOpen1Execute() {
  FileOpen1BeforeExecute();
  TKxFileDialogRequest req = FFileOpen1Dialog;
  req.OverwritePrompt = false;
  req.FileMustExist = true;
  if (!KxDialogs().OpenFile(req)) return;
  FFileOpen1Dialog.FileName = req.FileName;
  FFileOpen1Dialog.FilterIndex = req.FilterIndex;
  FileOpen1Accept();
}

void TDmKxBasic::FileOpen1BeforeExecute() {
  FFileOpen1Dialog.InitialDir = File_ActInitialDir();
  File_NewName.clear();
}

void TDmKxBasic::FileOpen1Accept() { openStep(); }

void TDmKxBasic::openStep() {
  if (File_NewName.isEmpty()) File_NewName = FFileOpen1Dialog.FileName;
  if (FIsModified) {
    const int r =
        ask(QStringLiteral("The actual \"%1\" document was modified.\r\n\r\nDo you want to "
                           "save the content before loading ?")
                .arg(namePart(File_ActName())),
            mbYesNoCancel);
    const QString notLoaded =
        QStringLiteral("File \"%1\" not loaded, aborted by user").arg(namePart(File_NewName));
    const bool stop = (r == mrYes) ? !saveBeforeLeaving() : (r != mrNo);
    if (stop) {
      DoStatusBarNotify(notLoaded, false);
      File_NewName.clear();
      return;
    }
  }
  if (!File_NewName.isEmpty()) FFileOpen1Dialog.FileName = File_NewName;
  // A damaged or foreign file: the document loaded before stays, under its own name.
  loadDocument(FFileOpen1Dialog.FileName,
               QStringLiteral("File \"%1\" NOT loaded, please check the file"),
               QStringLiteral("load"));
  DoStatusBarNotify(QStringLiteral("File \"%1\" loaded").arg(namePart(File_ActName())), false);
  SetIsModified(false);
  SetIsFileLoaded(true);
  FSaveFile_Last = FFileOpen1Dialog.FileName;
  File_NewName.clear();
}

bool TDmKxBasic::FileSaveAs1Execute() {
  const TDocName before = docName();
  FileSaveAs1BeforeExecute();
  TKxFileDialogRequest req = FFileSaveAs1Dialog;
  req.OverwritePrompt = false;
  req.FileMustExist = false;
  if (KxDialogs().SaveFile(req)) {
    FFileSaveAs1Dialog.FilterIndex = req.FilterIndex;
    saveAsAccept(req.FileName, before);
  } else {
    FileSaveAs1Cancel();
  }
  return true;
}

void TDmKxBasic::FileSaveAs1BeforeExecute() {
  FSaveAsTag = 0;
  FSaveFile_Last = FFileSaveAs1Dialog.FileName;
  if (FSaveFile_Last.isEmpty()) FFileSaveAs1Dialog.FileName = File_NewName_Create();
}

void TDmKxBasic::FileSaveAs1Cancel() { FSaveAsTag = 1; }

void TDmKxBasic::FileSaveAs1Accept() { saveAsAccept(FFileSaveAs1Dialog.FileName, docName()); }

TDmKxBasic::TDocName TDmKxBasic::docName() const { return {File_ActName(), File_ActInitialDir()}; }

void TDmKxBasic::loadDocument(QString target, const QString& failed, const QString& verb) {
  const TDocName before = docName();
  SetFile_ActName(target);
  try {
    OnFile_Clear(this, File_ActName());
    if (OnFile_Load) {
      QString s = File_ActName();
      OnFile_Load(this, s);
      SetFile_ActName(s);
    }
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    restoreDocName(before);
    File_NewName.clear();
    DoStatusBarNotify(failed.arg(namePart(target)), true);
    raiseNamingFile(e, verb, target);
  }
}

void TDmKxBasic::restoreDocName(const TDocName& before) {
  const bool changed =
      FFileOpen1Dialog.FileName != before.Name || FFileSaveAs1Dialog.FileName != before.Name;
  FFileOpen1Dialog.FileName = before.Name;
  FFileSaveAs1Dialog.FileName = before.Name;
  SetFile_ActInitialDir(before.InitialDir);
  if (changed) OnFileNameChangedEvent(this);
  UpdateActions();
}

void TDmKxBasic::saveAsAccept(const QString& target, const TDocName& before) {
  SetFile_ActName(target);
  const QString name = File_ActName();
  if (name != FSaveFile_Last && QFileInfo::exists(name)) {
    const int r =
        ask(QStringLiteral("The file \r\n\r\n%1\r\n\r\nalready exists:\r\n\r\nDo you want "
                           "to overwrite this file with the new document ?")
                .arg(name),
            mbYesNoCancel);
    if (r != mrYes) {
      DoStatusBarNotify(
          QStringLiteral("File \"%1\" not saved, aborted by user").arg(namePart(name)), false);
      if (!FSaveFile_Last.isEmpty()) SetFile_ActName(FSaveFile_Last);
      return;
    }
  }
  bool bSaved = true;
  try {
    OnFile_Save(this, name, bSaved);
  } catch (...) {
    const std::exception_ptr e = std::current_exception();
    // Nothing was written under the new name: the document keeps the one it had.
    restoreDocName(before);
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT saved, please check drive").arg(namePart(name)), true);
    raiseNamingFile(e, QStringLiteral("save"), name);
  }
  FSaveFile_Last = name;
  if (bSaved) {
    SetIsModified(false);
    FSaveAsTag = 0;
    DoStatusBarNotify(QStringLiteral("File \"%1\" saved").arg(namePart(name)), false);
  } else {
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT saved, please check drive").arg(namePart(name)), true);
  }
}

void TDmKxBasic::fileNextPrev(bool next) {
  const QString act = File_ActName();
  // Without a current file there is no folder to look in.
  if (act.isEmpty()) return;
  const QString ext = KxSys_ExtractFileExt(act);
  QString found = next ? KxFile_FindNext(act, ext) : KxFile_FindPrev(act, ext);
  if (found.isEmpty() && next) {
    if (ask(QStringLiteral("All files were processed.\r\n\r\nDo you want to load the first file ?"),
            mbYesNo) == mrYes)
      found = KxFile_FindNext(folderPart(act), ext);
  }
  if (found.isEmpty()) return;
  File_NewName = found;
  openStep();
}

void TDmKxBasic::ActionFileNextExecute() { fileNextPrev(true); }
void TDmKxBasic::ActionFilePrevExecute() { fileNextPrev(false); }

void TDmKxBasic::FileExport1BeforeExecute() {
  const QString proposed = KxSys_ChangeFileExt(File_ActName(), QStringLiteral(".csv"));
  File_ExportName = proposed;
  File_ExportExt = KxSys_ExtractFileExt(File_ExportName);
  File_ExportTarget.clear();
  SetFile_ExportInitialDir(folderPart(File_ExportName));
  bool bSaved = true;
  OnFile_Export(this, File_ExportName, File_ExportExt, bSaved);
  // The handler may name the file it really wrote in File_ExportName, or clear it when nothing
  // was written; the recorded data's own file is not touched, so IsModified stays. A message
  // about a file not written names the one the user had chosen when the handler knows it.
  const QString target = !File_ExportTarget.isEmpty() ? File_ExportTarget : proposed;
  if (!bSaved) {
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" NOT exported, please check drive").arg(namePart(target)), true);
  } else if (File_ExportName.isEmpty()) {
    DoStatusBarNotify(
        QStringLiteral("File \"%1\" not exported, aborted by user").arg(namePart(target)), false);
  } else {
    DoStatusBarNotify(QStringLiteral("File \"%1\" exported").arg(namePart(File_ExportName)), false);
  }
  // The action ends here: its own dialog never shows.
}
