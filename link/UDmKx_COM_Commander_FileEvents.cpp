// The basic data module's file events: clear, load, save and export the recorded-data table.
#include "UDmKx_COM_Commander.h"

#include <QBuffer>
#include <QFileInfo>

void TDmKx_COM_Commander::EvFileClear(QObject* Sender, const QString& sFileName) {
  Q_UNUSED(Sender);
  Q_UNUSED(sFileName);
  OnClearChart(this);
}

void TDmKx_COM_Commander::EvFileLoad(QObject* Sender, QString& sFileName) {
  Q_UNUSED(Sender);
  TKdMemTable* t = FKdMemTable;
  FAllowUpdateDS = false;
  // The recorded data as they are, until the file has loaded: a file that cannot be made or
  // read leaves them as they were.
  QBuffer kept;
  bool replaced = false;  // the table no longer holds the kept data
  try {
    MergeChanges();
    kept.open(QIODevice::ReadWrite);
    t->SaveToStream(&kept, sfBinary);
    replaced = true;
    t->Close();
    t->CreateDataSet();
    MergeChanges();
    // The name the storage really uses (the default extension added).
    const QString real = t->ResourceOptions().ResolveFileName(sFileName);
    // A link whose target is missing (a loop, an unmounted drive) is not replaced by a new file.
    if (!QFileInfo::exists(real) && !QFileInfo(real).isSymLink()) {
      // A new data file exists on disk at once, in the format the load below chooses for it.
      const bool xml =
          KdFile_ExtractExt(real).compare(QStringLiteral(".xml"), Qt::CaseInsensitive) == 0;
      t->SaveToFile(sFileName, xml ? sfXML : sfBinary);
    }
    t->LoadFromFile(sFileName, sfAuto);
    if (!t->Active()) t->Open();
    MergeChanges();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // Back to the data shown before; should even that fail, the views keep a working, empty
    // table that recording goes on into.
    try {
      if (replaced && kept.size() > 0) {
        kept.seek(0);
        t->LoadFromStream(&kept, sfBinary);
        if (!t->Active()) t->Open();
        MergeChanges();
      }
    } catch (...) {
    }
    if (!t->Active()) t->CreateDataSet();
    // The chart was cleared for the file: it shows the kept data again.
    FAllowUpdateDS = true;
    UpdateDataSet();
    std::rethrow_exception(failure);
  }
  FAllowUpdateDS = true;
  UpdateDataSet();
}

void TDmKx_COM_Commander::EvFileSave(QObject* Sender, const QString& sFileName, bool& bSaved) {
  Q_UNUSED(Sender);
  // No name: the storage would fall back to the table's own file.
  if (sFileName.trimmed().isEmpty()) {
    bSaved = false;
    return;
  }
  FKdMemTable->SaveToFile(sFileName, sfBinary);
  if (!QFileInfo::exists(FKdMemTable->ResourceOptions().ResolveFileName(sFileName))) bSaved = false;
}

void TDmKx_COM_Commander::EvFileExport(QObject* Sender, const QString& sFileName,
                                       const QString& sFileExt, bool& bSaved) {
  Q_UNUSED(Sender);
  Q_UNUSED(sFileExt);
  // Rows go out oldest first; the index stays selected.
  FKdMemTable->SetIndexName(FKdMemTable->IndexDef(0).Name);
  TKxExportRequest req;
  req.ExportFileName = sFileName;
  if (IKxLinkBasic* basic = KxLink_Basic()) req.ExportFileFilter = basic->ExportFilter();
  req.ExportDataSet = FKdMemTable;
  req.ExportDataSet_XML = FKdMemTable;
  ++FExportDepth;
  try {
    OnShowExport(this, req);
  } catch (...) {
    --FExportDepth;
    try {
      AppendHeldReadings();
    } catch (...) {
    }
    throw;
  }
  --FExportDepth;
  AppendHeldReadings();
  // sFileName may be the basic module's File_ExportName itself: not read past this point.
  IKxLinkBasic* basic = KxLink_Basic();
  switch (req.Outcome) {
    case TKxExportOutcome::eoWritten:
      if (basic)
        basic->SetExportFileName(req.WrittenFileName.isEmpty() ? req.ExportFileName
                                                               : req.WrittenFileName);
      break;
    case TKxExportOutcome::eoNotWritten:
      // Cancelled, refused, or no export window: nothing to report as exported, nor as a drive
      // fault; the message names the file the user had chosen.
      if (basic) {
        basic->SetExportFileName(QString());
        if (!req.TargetFileName.isEmpty()) basic->SetExportTarget(req.TargetFileName);
      }
      break;
    case TKxExportOutcome::eoFailed:
      bSaved = false;
      if (basic && !req.TargetFileName.isEmpty()) basic->SetExportTarget(req.TargetFileName);
      break;
  }
}
