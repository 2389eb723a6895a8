// The recorded-data table: its fields and indexes, the calculated fields' texts, and appending
// readings.
#include "UDmKx_COM_Commander.h"

#include <exception>
#include <utility>

#include "KxReadingTexts.h"

// Builds and maintains the in-memory table of recorded readings. SetUpTable defines the stored and
// calculated fields and two DT indexes, attaches the event hooks, then opens the table. Each
// reading passes through AddData, which drops readings that are unconnected or invalid. It holds
// readings back while an export writes with the table's controls disabled; otherwise it appends
// any held readings first, then the new one. Each post merges the change log. A close or a delete
// merges logged changes and marks the basic module modified. The mode, unit and temperature-mode
// texts are recalculated from the ModeS, iUnit and ModeT numbers.
void TDmKx_COM_Commander::SetUpTable() {
  TKdMemTable* t = FKdMemTable;
  // Adds one field and applies the label and centring only when they are given; size and kind
  // default to 0 and a data field, so only the calculated text fields pass a size (8 or 4).
  auto add = [t](const QString& name, TKdFieldType type, const QString& label = QString(),
                 bool centred = false, int size = 0, TKdFieldKind kind = fkData) {
    TKdField* f = t->AddField(name, type, size, kind);
    if (!label.isEmpty()) f->SetDisplayLabel(label);
    if (centred) f->SetAlignment(Qt::AlignHCenter);
    return f;
  };
  add(QStringLiteral("RecId"), ftAutoInc);
  FFieldDT = add(QStringLiteral("DT"), ftDateTime, QStringLiteral("Date Time"));
  add(QStringLiteral("Y"), ftFloat, QStringLiteral("Wind"), true);
  add(QStringLiteral("ModeS"), ftInteger);
  add(QStringLiteral("UMode"), ftString, QStringLiteral("Mode"), true, 8, fkCalculated);
  add(QStringLiteral("iUnit"), ftInteger);
  add(QStringLiteral("UUnit"), ftString, QStringLiteral("Unit"), false, 8, fkCalculated);
  add(QStringLiteral("Tamb"), ftFloat, QStringLiteral("Temp"), true);
  add(QStringLiteral("RH"), ftFloat, QString(), true);
  add(QStringLiteral("ModeT"), ftInteger);
  add(QStringLiteral("UTamb"), ftString, QStringLiteral("Mode T"), false, 4, fkCalculated);
  // Looked up once after every field exists, so KdMemTableCalcFields can skip the name lookups for
  // this table.
  FCalcFields = {t->FieldByName(QStringLiteral("ModeS")), t->FieldByName(QStringLiteral("UMode")),
                 t->FieldByName(QStringLiteral("iUnit")), t->FieldByName(QStringLiteral("UUnit")),
                 t->FieldByName(QStringLiteral("ModeT")), t->FieldByName(QStringLiteral("UTamb"))};
  // The mode, unit and temperature-mode texts follow from these three numbers alone.
  for (TKdField* f : {FCalcFields.ModeS, FCalcFields.iUnit, FCalcFields.ModeT})
    f->SetCalcInput(true);
  // Ascending and descending indexes over the same DT field; the ascending one is made active.
  t->AddIndex(KdMemTableIndex_DT_ASC, QStringLiteral("DT"));
  t->AddIndex(KdMemTableIndex_DT_DESC, QStringLiteral("DT"), ixDescending);
  t->SetIndexName(KdMemTableIndex_DT_ASC);
  t->ResourceOptions().SetSilentMode(true);
  t->SetCheckRequired(false);

  // The hooks are set before Open below, so that opening already runs KdMemTableAfterOpen and,
  // through it, UpdateDataSet.
  t->AfterOpen = [this](TKdDataSet* DataSet) { KdMemTableAfterOpen(DataSet); };
  t->BeforeClose = [this](TKdDataSet* DataSet) { KdMemTableBeforeClose(DataSet); };
  t->AfterPost = [this](TKdDataSet* DataSet) { KdMemTableAfterPost(DataSet); };
  t->AfterDelete = [this](TKdDataSet* DataSet) { KdMemTableAfterDelete(DataSet); };
  t->OnCalcFields = [this](TKdDataSet* DataSet) { KdMemTableCalcFields(DataSet); };
  // Active as the layout is read.
  t->Open();
}

void TDmKx_COM_Commander::MergeChanges() {
  // Merges only when changes are logged; because it runs after each post, every appended reading
  // is merged at once.
  if (FKdMemTable->ChangeCount() > 0) FKdMemTable->MergeChangeLog();
}

void TDmKx_COM_Commander::KdMemTableAfterOpen(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  UpdateDataSet();
}

void TDmKx_COM_Commander::KdMemTableBeforeClose(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  // With no logged change nothing is merged and the basic module is not marked modified.
  if (FKdMemTable->ChangeCount() > 0) {
    FKdMemTable->MergeChangeLog();
    if (IKxLinkBasic* basic = KxLink_Basic()) basic->SetIsModified(true);
  }
}

void TDmKx_COM_Commander::KdMemTableAfterPost(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  MergeChanges();
}

void TDmKx_COM_Commander::KdMemTableAfterDelete(TKdDataSet* DataSet) {
  Q_UNUSED(DataSet);
  // A delete is handled like a close: the logged deletion is merged and the basic module is marked
  // modified.
  KdMemTableBeforeClose(DataSet);
}

void TDmKx_COM_Commander::KdMemTableCalcFields(TKdDataSet* DataSet) {
  // The cached fields belong to FKdMemTable only; another data set, or a call before SetUpTable
  // filled the cache (ModeS still null), looks its fields up by name.
  TCalcFields f = FCalcFields;
  if (DataSet != FKdMemTable || !f.ModeS)
    f = {DataSet->FieldByName(QStringLiteral("ModeS")),
         DataSet->FieldByName(QStringLiteral("UMode")),
         DataSet->FieldByName(QStringLiteral("iUnit")),
         DataSet->FieldByName(QStringLiteral("UUnit")),
         DataSet->FieldByName(QStringLiteral("ModeT")),
         DataSet->FieldByName(QStringLiteral("UTamb"))};
  const int modeS = f.ModeS->AsInteger();
  f.UMode->SetAsString(KxReading_ModeText(modeS));
  // The unit text is derived from the mode and the unit number together; the temperature-mode text
  // comes from ModeT alone.
  f.UUnit->SetAsString(KxReading_UnitText(modeS, f.iUnit->AsInteger()));
  f.UTamb->SetAsString(KxReading_TambModeText(f.ModeT->AsInteger()));
}

void TDmKx_COM_Commander::AddData(const TKxUniqueData& dDataCpy) {
  // Readings from a disconnected link or a rejected frame are never recorded.
  if (!dDataCpy.bConnected || !dDataCpy.bValid) return;
  // The export window writes with the table's controls disabled and lets messages through
  // between its rows: it walks by record number, and a reading that sorted before its place
  // would move the walk. Such a reading waits for the write to end.
  if (FExportDepth > 0 && FKdMemTable->ControlsDisabled()) {
    // Kept in arrival order; the next reading that reaches AppendHeldReadings writes them ahead of
    // itself.
    FHeldReadings.append(dDataCpy);
    return;
  }
  // Held readings go in first, so the table receives readings in the order they arrived.
  AppendHeldReadings();
  AppendReading(dDataCpy);
}

void TDmKx_COM_Commander::AppendHeldReadings() {
  // In arrival order; a failing one does not cost the others.
  std::exception_ptr failure;
  // The list is taken out before the loop, so the member is empty while appending runs and a
  // failed reading is not tried again.
  for (const TKxUniqueData& d : std::exchange(FHeldReadings, {})) {
    try {
      AppendReading(d);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // Only the first failure is rethrown, and only after every held reading was tried; AddData then
  // skips the new reading.
  if (failure) std::rethrow_exception(failure);
}

void TDmKx_COM_Commander::AppendReading(const TKxUniqueData& dDataCpy) {
  TKdMemTable* t = FKdMemTable;
  // A closed table is opened again, which runs the AfterOpen hook as well.
  if (!t->Active()) t->Open();
  t->Append();
  const TDateTime dt = KxDateTime_Compose(dDataCpy.dtDate, dDataCpy.dtTime);
  t->FieldByName(QStringLiteral("DT"))->SetAsDateTime(dt);
  // The first reading sets both ends of the time range; later readings only widen it, so readings
  // out of time order still leave FdtMinTime at the earliest.
  if (!FTimeRangeSet) {
    FdtMinTime = FdtMaxTime = dt;
    FTimeRangeSet = true;
  } else {
    if (KxDateTime_Compare(dt, FdtMaxTime) > 0) FdtMaxTime = dt;
    if (KxDateTime_Compare(dt, FdtMinTime) < 0) FdtMinTime = dt;
  }
  t->FieldByName(QStringLiteral("Y"))->SetAsFloat(dDataCpy.dVal);
  t->FieldByName(QStringLiteral("ModeS"))->SetAsInteger(dDataCpy.iMode);
  t->FieldByName(QStringLiteral("iUnit"))->SetAsInteger(dDataCpy.iUnit);
  t->FieldByName(QStringLiteral("RH"))->SetAsFloat(dDataCpy.dRH);
  t->FieldByName(QStringLiteral("Tamb"))->SetAsFloat(dDataCpy.dTamb);
  t->FieldByName(QStringLiteral("ModeT"))->SetAsInteger(dDataCpy.iTambMode);
  t->Post();
  t->First();
  // Each appended reading marks the document both modified and loaded.
  if (IKxLinkBasic* basic = KxLink_Basic()) {
    basic->SetIsModified(true);
    basic->SetIsFileLoaded(true);
  }
}

void TDmKx_COM_Commander::UpdateDataSet() { OnUpdateDataSet(this); }
