#pragma once
// The memory table's data set: fields (stored and calculated) over a table of the data model, a
// cursor with browse, insert and edit states, named indexes, a filter, the change log, and the
// loading and saving of the whole data model through the storages.
//
// A data set owns its manager. Opening builds the table from the stored fields (named after the
// data set) unless the manager already holds it; closing keeps the table and its rows, so
// reopening shows them again; CreateDataSet starts over with an empty table. Loading a file
// replaces the manager's whole content by the file's.
//
// The records the cursor walks are the table's rows that are not deleted, in the order of the
// current index (row order without one) and, while Filtered is set, only those OnFilterRecord
// accepts. Record numbers count from 1; the record positions the model adapter uses count
// from 0.
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KdDsManager.h"
#include "KxEvent.h"
#include "uKdStdStorage.h"

class TKdDataSet;
class QIODevice;

// A misuse of the data set (a closed data set, an unknown field, a value that is missing): the
// message begins with the data set's name.
class EKdDataSetError : public std::runtime_error {
 public:
  explicit EKdDataSetError(const QString& AMessage);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

enum TKdFieldType {
  ftUnknown,
  ftString,
  ftWideString,
  ftShortint,
  ftSmallint,
  ftInteger,
  ftLargeint,
  ftByte,
  ftWord,
  ftLongWord,
  ftAutoInc,
  ftBoolean,
  ftSingle,
  ftFloat,
  ftExtended,
  ftCurrency,
  ftBCD,
  ftFMTBcd,
  ftDate,
  ftTime,
  ftDateTime,
  ftTimeStamp,
  ftInterval,
  ftBytes,
  ftBlob,
  ftMemo,
  ftWideMemo,
  ftGuid
};

enum TKdFieldKind { fkData, fkCalculated };

enum TKdDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields, dsFilter };

// Which of the statements a field takes part in, for the column options of the stored table.
enum TKdProviderFlag { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4 };

// The data model's type of a field type (dtInt32 for ftAutoInc).
TKdDataType KdField_DataTypeOf(TKdFieldType AType);
// The field type that shows a column of this data type; ftUnknown for the reference types.
TKdFieldType KdField_TypeOfData(TKdDataType AType, bool AAutoIncrement);
// Whole numbers (ftAutoInc included) and numbers with a fraction (floating, currency, BCD).
bool KdField_IsWholeNumber(TKdFieldType AType);
bool KdField_IsFractional(TKdFieldType AType);

class TKdField {
 public:
  TKdDataSet* DataSet() const { return FDataSet; }
  const QString& FieldName() const { return FFieldName; }
  TKdFieldType DataType() const { return FDataType; }
  // The data model's type the field's values have.
  TKdDataType DsDataType() const { return FDsDataType; }
  TKdFieldKind FieldKind() const { return FFieldKind; }
  bool Calculated() const { return FFieldKind == fkCalculated; }
  // Position in the data set's fields, from 0.
  int Index() const;
  int Size() const { return FSize; }
  // Bytes a value takes (informative).
  int DataSize() const;

  // The label, or the field name when it has none.
  QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const QString& AValue) { FDisplayLabel = AValue; }
  Qt::Alignment Alignment() const { return FAlignment; }
  void SetAlignment(Qt::Alignment AValue) { FAlignment = AValue; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue) { FVisible = AValue; }
  bool Required() const { return FRequired; }
  void SetRequired(bool AValue) { FRequired = AValue; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool AValue) { FReadOnly = AValue; }
  int ProviderFlags() const { return FProviderFlags; }
  void SetProviderFlags(int AValue) { FProviderFlags = AValue; }
  // Whether the field asks for a generated value (for the column's options and attributes).
  bool AutoGenerateValue() const { return FAutoGenerateValue; }
  void SetAutoGenerateValue(bool AValue) { FAutoGenerateValue = AValue; }
  // A stored field that the calculated fields are made from. Marking any field is the promise
  // that OnCalcFields gives every calculated field from the marked fields' values (and NULLs)
  // alone, the same for the same values: their texts can then be made once per combination.
  bool CalcInput() const { return FCalcInput; }
  void SetCalcInput(bool AValue) { FCalcInput = AValue; }

  // The value of the current record (null for NULL): integers, bool, double (also for dates and
  // times, as TDateTime), QString for text, QByteArray for 8-bit text and raw values.
  QVariant Value() const;
  bool IsNull() const { return Value().isNull(); }
  QString AsString() const;
  qint32 AsInteger() const;
  qint64 AsLargeInt() const { return Value().toLongLong(); }
  double AsFloat() const { return Value().toDouble(); }
  bool AsBoolean() const { return Value().toBool(); }
  TDateTime AsDateTime() const { return Value().toDouble(); }
  // Only in insert or edit state (calculated fields only while OnCalcFields runs).
  void SetValue(QVariant AValue);
  void SetAsString(const QString& AValue);
  void SetAsInteger(qint32 AValue) { SetValue(AValue); }
  void SetAsFloat(double AValue) { SetValue(AValue); }
  // A date outside the years 1 to 9999 (KxDateTime_IsValid) is stored as NULL.
  void SetAsDateTime(TDateTime AValue) { SetValue(AValue); }
  void Clear() { SetValue(QVariant()); }

 private:
  friend class TKdDataSet;
  friend class TKdFieldTextWriter;
  TKdField(TKdDataSet* ADataSet, const QString& AName, TKdFieldType AType, TKdDataType ADsType,
           int ASize, TKdFieldKind AKind);

  TKdDataSet* FDataSet;
  QString FFieldName;
  TKdFieldType FDataType;
  TKdDataType FDsDataType;
  TKdFieldKind FFieldKind;
  int FSize;
  QString FDisplayLabel;
  Qt::Alignment FAlignment = Qt::AlignLeft;
  bool FVisible = true;
  bool FRequired = false;
  bool FReadOnly = false;
  int FProviderFlags = pfInUpdate | pfInWhere;
  bool FAutoGenerateValue = false;
  bool FCalcInput = false;
  bool FDynamic = false;  // made from the table's columns at open, dropped at close
  int FColumn = -1;       // data fields: the bound column of the open table
  int FCalcIndex = -1;    // calculated fields: the slot of their value
};

enum TKdIndexOption { ixDescending = 1 };

struct TKdIndexDef {
  QString Name;
  QString Fields;  // field names separated by ";"
  int Options = 0;
};

using TKdDataSetNotifyEvent = TKxEvent<TKdDataSet*>;
using TKdFilterRecordEvent = TKxEvent<TKdDataSet*, bool&>;

class TKdDataSet : public QObject {
  Q_OBJECT

 public:
  explicit TKdDataSet(QObject* AParent = nullptr);
  ~TKdDataSet() override;

  // Fields. Adding and removing need a closed data set.
  TKdField* AddField(const QString& AName, TKdFieldType AType, int ASize = 0,
                     TKdFieldKind AKind = fkData);
  int FieldCount() const { return int(FFields.size()); }
  TKdField* Field(int AIndex) const { return FFields.at(size_t(AIndex)).get(); }
  // Names compare without regard to case.
  TKdField* FindField(const QString& AName) const;
  // As FindField, failing with "Field 'X' not found".
  TKdField* FieldByName(const QString& AName) const;
  void ClearFields();

  // Indexes: named sort orders on fields. The current one orders the records; empty: row order.
  void AddIndex(const QString& AName, const QString& AFields, int AOptions = 0);
  int IndexDefCount() const { return int(FIndexDefs.size()); }
  const TKdIndexDef& IndexDef(int AIndex) const { return FIndexDefs.at(size_t(AIndex)); }
  const QString& IndexName() const { return FIndexName; }
  // Posts a pending edit first; fails with "Index 'X' not found".
  void SetIndexName(const QString& AName);

  // The filter: while Filtered, only records that OnFilterRecord accepts (the handler reads the
  // candidate through the fields). Refresh applies a changed filter condition.
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool AValue);
  void Refresh();

  // Opening and closing.
  bool Active() const { return FState != dsInactive; }
  void SetActive(bool AValue) { AValue ? Open() : Close(); }
  // Loads the persistent file when the resource options ask for it (LoadFromFileAtOpen).
  void Open();
  // Discards a pending edit; saves to the persistent file when SaveToFileAtClose says so.
  void Close();
  // Closes, drops the manager's tables and opens on a new, empty table.
  void CreateDataSet();
  TKdDataSetState State() const { return FState; }

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  bool IsEmpty() const { return FView.empty(); }
  int RecordCount() const { return int(FView.size()); }
  int RecNo() const { return FRecNo + 1; }
  void SetRecNo(int AValue);

  // Editing. Append starts a new record, Edit changes the current one; Post stores, Cancel
  // discards. Delete removes the current record.
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending insert or edit.
  void CheckBrowseMode();
  // Whether the pending edit holds a value the record does not have (values set back as they
  // were count as none); a pending insert always does, browsing never.
  bool EditChanged() const;

  // The change log: rows changed since the last merge, and the merge itself.
  int ChangeCount() const;
  void MergeChangeLog();

  // While controls are disabled, the views hear of no change; enabling them again tells them
  // once, when something changed meanwhile.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

  // Options.
  TKdResourceOptions& ResourceOptions() { return FResourceOptions; }
  const TKdResourceOptions& ResourceOptions() const { return FResourceOptions; }
  // Post refuses a record whose required fields are NULL; also the table's CheckNotNull.
  bool CheckRequired() const { return FCheckRequired; }
  void SetCheckRequired(bool AValue) { FCheckRequired = AValue; }
  // The row-set size of the fetch options: the table's minimum capacity.
  int RowsetSize() const { return FRowsetSize; }
  void SetRowsetSize(int AValue) { FRowsetSize = AValue; }
  // The locale of AsString (decimal separator, date and time).
  const QLocale& Locale() const { return FLocale; }
  void SetLocale(const QLocale& AValue);

  // The data model.
  TKdDsManager* DsManager() const { return FManager.get(); }
  TKdDsTable* Table() const { return FTable; }

  // Whole data model to and from a file or stream. Loading opens the data set on the first of
  // the loaded tables; a stored date outside the years 1 to 9999 (or a time outside the day)
  // loads as NULL. Storage, file and data set errors propagate.
  void SaveToFile(const QString& AFileName = QString(), TKdStorageFormat AFormat = sfAuto);
  void LoadFromFile(const QString& AFileName = QString(), TKdStorageFormat AFormat = sfAuto);
  void SaveToStream(QIODevice* AStream, TKdStorageFormat AFormat = sfAuto);
  void LoadFromStream(QIODevice* AStream, TKdStorageFormat AFormat = sfAuto);
  // The automatic persistence checks (only with the resource option Persistent).
  bool LoadFromFileAtOpen() const;
  bool SaveToFileAtClose() const;

  // The values of a record by position (from 0) and field, without moving the cursor: for the
  // model adapter. Null outside the records.
  QVariant RecordValue(int ARecord, int AField) const;
  QString RecordText(int ARecord, int AField) const;
  // A field of ACount records from AFirst on as numbers, into AOut: what RecordValue gives as a
  // double (TDateTime for dates and times), read straight from the rows; NaN for NULL, for a
  // value that is no number and outside the records. For views that read many records.
  void RecordFloats(int AFirst, int ACount, int AField, double* AOut) const;
  // The same for AFieldCount fields in one pass over the records: field k's numbers at
  // AOut + k * ACount.
  void RecordFloats(int AFirst, int ACount, const int* AFields, int AFieldCount,
                    double* AOut) const;
  // The row that shows a record (null outside the records), and the record that shows a row (-1
  // for none): how a view finds the records it keeps across a change of order.
  const TKdDsRow* RecordRow(int ARecord) const;
  int RecordOfRow(const TKdDsRow* ARow) const;
  // Counts the changes of the records: which ones the data set shows and their values. A change
  // of their order alone (another index) leaves it as it is, so a view that does not depend on
  // the order knows that it has nothing to read again.
  quint64 RecordsStamp() const { return FRecordsStamp; }

  // Events (the sender is the data set).
  TKdDataSetNotifyEvent AfterOpen;
  TKdDataSetNotifyEvent BeforeClose;
  TKdDataSetNotifyEvent AfterPost;
  TKdDataSetNotifyEvent AfterDelete;
  TKdDataSetNotifyEvent OnCalcFields;
  TKdFilterRecordEvent OnFilterRecord;

  // Shows or hides a wait cursor around long saves unless the resource options' silent mode is
  // on (the user interface installs it; none by default).
  static void SetWaitCursorHook(std::function<void(bool AOn)> AHook);

 signals:
  // For the model adapter: the records are about to change as a whole / have changed.
  void recordsAboutToBeReset();
  void recordsReset();
  // The same records in another order (a change of index); the cursor stays on its record.
  void recordsAboutToBeReordered();
  void recordsReordered();
  void recordAboutToBeInserted(int ARecord);
  void recordInserted();
  void recordAboutToBeRemoved(int ARecord);
  void recordRemoved();
  void recordChanged(int ARecord);

 protected:
  // Set only while a load or save runs; opening reads from it when it is set.
  TKdStorage* FStorage = nullptr;
  // The change number of the manager's journal at the last load or save.
  quint32 FLastSavePoint = 0;
  // MaxInt32 of the table's columns as its load noted them, for BindFields right after.
  std::vector<TKdDsTable::TInt32Top> FLoadedInt32Tops;

 private:
  friend class TKdField;
  friend class TKdFieldTextWriter;
  struct TContext;
  class TViewOrder;

  void SaveToStorageFile(const QString& AFileName, QIODevice* AStream, TKdStorageFormat AFormat);
  void LoadFromStorageFile(const QString& AFileName, QIODevice* AStream, TKdStorageFormat AFormat);
  // Writes the manager; returns the journal's change number then.
  quint32 WriteToStorage();
  void ReadFromStorage();

  [[noreturn]] void Error(const QString& AText) const;
  void CheckActive() const;
  void DoOpen();
  void CreateTable();
  void DropTables();
  void BindFields();
  void UnbindFields();
  std::shared_ptr<IKdDsTableMetadataCallback> MakeMetadataCallback() const;

  // The row the fields show: a record being computed, the record being inserted or edited, or
  // the cursor's record.
  TKdDsRow* ActiveRow() const;
  TContext& ActiveContext() const;
  void ComputeCalcFields(TContext& AContext) const;
  QVariant FieldValue(const TKdField& AField) const;
  qint32 FieldInteger(const TKdField& AField) const;
  void SetFieldValue(TKdField& AField, QVariant AValue);
  void SetCalcText(TKdField& AField, const QString& AValue);
  QString FieldText(const TKdField& AField, const QVariant& AValue) const;
  QVariant ValueOfRecord(TKdDsRow* ARow, int AField) const;
  void CheckRequiredFields();

  // The records.
  // Not deleted and, while filtered, accepted by OnFilterRecord (inline: a rebuild asks for
  // every row).
  bool Accepts(TKdDsRow* ARow) const {
    return ARow->RowState() != rsDeleted && (!FFiltered || !OnFilterRecord || FilterAccepts(ARow));
  }
  bool FilterAccepts(TKdDsRow* ARow) const;
  void RebuildView();
  // The records put in the order of the current index, which replaced APreviousIndex; the
  // records themselves are not collected again.
  void ReorderView(const QString& APreviousIndex);
  // The table's changes were rejected: its rows may have been freed or brought back.
  void RowsRejected(const TKdDsTable* ATable);
  int InsertPosition(TKdDsRow* ARow) const;
  void InsertIntoView(TKdDsRow* ARow);
  void RemoveFromView(int APos);
  void SetCursor(int APos);
  void InvalidateCalc();
  // FView's content changed (RecordsStamp counts on), not only its order.
  void RecordsChanged() {
    ++FViewStamp;
    ++FRecordsStamp;
  }

  // Model notifications, held back while controls are disabled. A reset scope may nest; single
  // record changes inside one, or while controls are disabled, become part of a reset.
  void BeginReset();
  void EndReset();
  // Opens a reset unless one is open; closes it when no scope is left and controls are enabled.
  void HoldChange();
  void CloseReset();
  void NotifyChanged(int APos);
  bool Notifying() const { return FDisableCount == 0; }
  bool Fine() const { return Notifying() && !FResetOpen; }

  std::unique_ptr<TKdDsManager> FManager;
  TKdDsTable* FTable = nullptr;
  std::vector<std::unique_ptr<TKdField>> FFields;
  std::vector<TKdIndexDef> FIndexDefs;
  QString FIndexName;
  bool FFiltered = false;
  TKdDataSetState FState = dsInactive;
  // A deque: a reading enters at the front of a newest-first order as cheaply as at the back.
  std::deque<TKdDsRow*> FView;
  // Counts the changes of FView: the cursor's row found for a record number and count holds.
  quint64 FViewStamp = 0;
  quint64 FRecordsStamp = 0;
  mutable quint64 FCursorRowStamp = ~quint64(0);
  mutable int FCursorRowNo = -1;
  mutable TKdDsRow* FCursorRow = nullptr;
  int FRecNo = -1;
  bool FBof = true;
  bool FEof = true;
  TKdDsRow* FEditRow = nullptr;  // a detached row: the record being inserted, or the edited values
  int FEditPos = -1;             // the edited record's position
  std::unique_ptr<TContext> FCursorContext;
  TContext* FContext = nullptr;  // a record being computed or filtered, when set
  int FCalcCount = 0;
  int FDisableCount = 0;
  int FResetDepth = 0;
  bool FResetOpen = false;  // told "about to be reset", not yet "reset"
  TKdResourceOptions FResourceOptions;
  bool FCheckRequired = true;
  int FRowsetSize = 50;
  QLocale FLocale;
  // What FieldText derives from the locale, and the texts of the dates and times of day made so
  // far: a recording repeats them row after row.
  struct TTextCache;
  mutable std::unique_ptr<TTextCache> FTextCache;
  TTextCache& TextCache() const;
};

// Bytes gathered at a cursor in memory of its own, which grows as needed: many short texts cost
// a comparison and a copy each.
class TKdTextBuffer {
 public:
  TKdTextBuffer() { Grow(256); }
  const char* Data() const { return FData.get(); }
  size_t Size() const { return size_t(FPos - FData.get()); }
  void Clear() { FPos = FData.get(); }
  // At least ABytes writable bytes at the cursor; Advance moves the cursor over those written.
  char* Room(size_t ABytes) {
    if (size_t(FEnd - FPos) < ABytes) Grow(ABytes);
    return FPos;
  }
  void Advance(size_t ABytes) { FPos += ABytes; }
  void Append(const char* AData, size_t ABytes) {
    std::memcpy(Room(ABytes), AData, ABytes);
    FPos += ABytes;
  }
  void Append(char AChar) {
    *Room(1) = AChar;
    ++FPos;
  }

 private:
  void Grow(size_t ABytes);
  std::unique_ptr<char[]> FData;
  char* FPos = nullptr;
  char* FEnd = nullptr;
};

// Appends the texts of fields of a data set's records as UTF-8, exactly the bytes of
// AsString().toUtf8(), for writing many records as text: values are read straight from the
// rows, and the texts of numbers, days and times of day are kept once made, as a recording
// repeats them; so are those of the calculated fields when the data set names the fields they
// are made from (TKdField::SetCalcInput). A changed locale of the data set is followed.
class TKdFieldTextWriter {
 public:
  explicit TKdFieldTextWriter(const TKdDataSet& ADataSet);
  ~TKdFieldTextWriter();
  TKdFieldTextWriter(const TKdFieldTextWriter&) = delete;
  TKdFieldTextWriter& operator=(const TKdFieldTextWriter&) = delete;

  // The text of AField (one of the data set's fields) in the current record.
  void Append(const TKdField& AField, std::string& AOut);

  // Lines of records: each column's Before bytes and text, then AAfter and AEnd; a line of no
  // bytes at all gets no AEnd either. The columns' fields must be the data set's.
  struct TLineColumn {
    const TKdField* Field = nullptr;
    std::string Before;
  };
  void SetLine(std::vector<TLineColumn> AColumns, std::string AAfter, std::string AEnd);
  // The line of the record at position ARecord (from 0, as RecordValue counts), read without
  // moving the cursor; false, with nothing appended, outside the records.
  bool AppendLine(int ARecord, TKdTextBuffer& AOut);

 private:
  struct TCaches;
  struct TLinePart;
  struct TCalcTexts;
  void PutGeneral(const TKdField& AField, const QVariant& AValue, TKdTextBuffer& AOut);
  // A stored value of the field's own type; false for what only PutGeneral writes.
  bool PutStored(TKdDataType AType, const void* AData, quint32 ALength, TKdTextBuffer& AOut);
  void PutNumber(double AValue, TKdTextBuffer& AOut);
  void PutDateTime(TKdDataType AType, TDateTime AValue, TKdTextBuffer& AOut);
  void PutDayTime(TKdDataType AType, qint64 ADays, qint64 AMSecs, TKdTextBuffer& AOut);
  void PutCalc(const TKdField& AField, const QVariant& AValue, TKdTextBuffer& AOut);
  TCaches& Caches();
  TCaches& NewCaches();  // for a new writer or a changed locale
  // The line's columns as the data set is now.
  void PlanLine();
  // The calculated fields' texts of a row, from the kept ones where the data set allows.
  const TCalcTexts& CalcTextsOf(const TKdDsRow* ARow, const unsigned char* ABuffer);

  const TKdDataSet& FDataSet;
  quint64 FSeenSerial = 0;  // the data set's locale texts the caches were made from
  std::unique_ptr<TCaches> FCaches;
  TKdTextBuffer FScratch;
  std::vector<TLineColumn> FLineColumns;
  std::string FLineAfter, FLineEnd;
  std::vector<TLinePart> FLine;
  const TKdDsTable* FLineTable = nullptr;  // the table FLine was planned for
  // The slots of the fields the calculated ones are made from, when their texts are kept by
  // those values.
  struct TCalcInput {
    int Column;
    qint32 Size;
    quint32 Offset;
  };
  std::vector<TCalcInput> FCalcInputs;
  bool FCalcKeyed = false;
};
