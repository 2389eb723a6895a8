// Loading and saving a data set's whole data model through the storages, and the checks that
// decide whether a data set loads itself when it opens and saves itself when it closes.
#include <QFileInfo>
#include <cstring>
#include <vector>

#include "KdCompDataSet.h"
#include "KdDsViews.h"
#include "uKdDsManager.h"

namespace {

// Clears a data set's storage reference when a load or save ends, however it ends.
class TKdStorageScope {
 public:
  TKdStorageScope(TKdStorage*& ARef, TKdStorage* AStorage) : FRef(ARef) { FRef = AStorage; }
  ~TKdStorageScope() { FRef = nullptr; }
  TKdStorageScope(const TKdStorageScope&) = delete;
  TKdStorageScope& operator=(const TKdStorageScope&) = delete;

 private:
  TKdStorage*& FRef;
};

// Whether a stored date or time value is one the program can show and store again: a date of
// the years 1 to 9999, a time inside the day.
bool PossibleDateValue(TKdDataType AType, const void* AData) {
  switch (AType) {
    case dtDateTime: {
      double msecs;
      std::memcpy(&msecs, AData, sizeof msecs);
      return KxDateTime_IsValid(KdDs_MSecsToDateTime(msecs));
    }
    case dtDate: {
      qint32 days;
      std::memcpy(&days, AData, sizeof days);
      return KxDateTime_IsValid(KdDs_DaysToDateTime(days));
    }
    case dtTime: {
      qint32 msecs;
      std::memcpy(&msecs, AData, sizeof msecs);
      return msecs >= 0 && msecs < 86400000;
    }
    default:
      return true;
  }
}

// A file may hold dates no calendar of the program has (NaN, infinities, 1e300 days): they load
// as NULL, the value the program has for "no date". The rest of the row stays, and every later
// path (grid, chart, saving, both exports) sees the same NULL.
void NullImpossibleDates(TKdDsManager& AManager) {
  TKdDsTableList* tables = AManager.Tables();
  for (int t = 0; t < tables->Count(); ++t) {
    TKdDsTable* table = tables->Table(t);
    const TKdDsRowLayout& layout = table->Layout();
    std::vector<int> columns;
    for (size_t c = 0; c < layout.Slots.size(); ++c) {
      const TKdDataType type = layout.Slots[c].DataType;
      if (type == dtDateTime || type == dtDate || type == dtTime) columns.push_back(int(c));
    }
    if (columns.empty()) continue;
    for (int r = 0; r < table->RowCount(); ++r) {
      TKdDsRow* row = table->Row(r);
      for (const TKdDsRowVersion version : {rvOriginal, rvCurrent, rvProposed}) {
        if (!row->HasVersion(version)) continue;
        for (const int c : columns) {
          const void* data;
          quint32 len;
          if (row->GetData(c, version, data, len) &&
              !PossibleDateValue(layout.Slots[size_t(c)].DataType, data))
            row->SetData(c, version, nullptr, 0);
        }
      }
    }
  }
}

std::function<void(bool)>& WaitCursorHook() {
  static std::function<void(bool)> hook;
  return hook;
}

}  // namespace

void TKdDataSet::SetWaitCursorHook(std::function<void(bool)> AHook) {
  WaitCursorHook() = std::move(AHook);
}

void TKdDataSet::SaveToFile(const QString& AFileName, TKdStorageFormat AFormat) {
  SaveToStorageFile(AFileName, nullptr, AFormat);
}

void TKdDataSet::LoadFromFile(const QString& AFileName, TKdStorageFormat AFormat) {
  LoadFromStorageFile(AFileName, nullptr, AFormat);
}

void TKdDataSet::SaveToStream(QIODevice* AStream, TKdStorageFormat AFormat) {
  SaveToStorageFile(QString(), AStream, AFormat);
}

void TKdDataSet::LoadFromStream(QIODevice* AStream, TKdStorageFormat AFormat) {
  LoadFromStorageFile(QString(), AStream, AFormat);
}

void TKdDataSet::SaveToStorageFile(const QString& AFileName, QIODevice* AStream,
                                   TKdStorageFormat AFormat) {
  Q_ASSERT_X(FManager, "TKdDataSet::SaveToStorageFile", "a data set without a manager");
  if (Active()) CheckBrowseMode();  // a memory table has fetched all its rows already
  std::unique_ptr<TKdStorage> storage =
      GlobalStorageManager()->GetStorage(AFileName, AFormat, &FResourceOptions);
  const TKdStorageScope scope(FStorage, storage.get());
  storage->Open(AFileName, AStream, smWrite);
  const quint32 savePoint = WriteToStorage();
  // Only a complete save replaces the earlier file; after a failure above the storage is freed
  // without closing, which leaves that file as it was.
  storage->Close();
  FLastSavePoint = savePoint;
}

quint32 TKdDataSet::WriteToStorage() {
  const bool cursor = !FResourceOptions.SilentMode() && WaitCursorHook();
  if (cursor) WaitCursorHook()(true);
  try {
    FManager->SaveToStorage(*FStorage);
  } catch (...) {
    if (cursor) WaitCursorHook()(false);
    throw;
  }
  if (cursor) WaitCursorHook()(false);
  return FManager->Updates()->ChangeNumber();
}

void TKdDataSet::LoadFromStorageFile(const QString& AFileName, QIODevice* AStream,
                                     TKdStorageFormat AFormat) {
  Q_ASSERT_X(FManager, "TKdDataSet::LoadFromStorageFile", "a data set without a manager");
  DisableControls();
  try {
    Close();
    std::unique_ptr<TKdStorage> storage =
        GlobalStorageManager()->GetStorage(AFileName, AFormat, &FResourceOptions);
    const TKdStorageScope scope(FStorage, storage.get());
    storage->Open(AFileName, AStream, smRead);
    Open();  // reads from the storage
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TKdDataSet::ReadFromStorage() {
  // The file's objects replace the manager's: nothing read merges into what was there.
  DropTables();
  FManager->LoadFromStorage(*FStorage);
  NullImpossibleDates(*FManager);
  TKdDsTableList* tables = FManager->Tables();
  if (tables->Count() == 0) Error(QStringLiteral("The file holds no table"));
  // The first table that is no relation's child (with one table, that one).
  TKdDsRelationList* relations = FManager->Relations();
  auto isChild = [relations](const TKdDsTable* ATable) {
    for (int i = 0; i < relations->Count(); ++i)
      if (auto* r = dynamic_cast<TKdDsRelation*>(relations->Item(i));
          r && r->ChildTable() == ATable)
        return true;
    return false;
  };
  FTable = nullptr;
  for (int i = 0; i < tables->Count() && !FTable; ++i)
    if (!isChild(tables->Table(i))) FTable = tables->Table(i);
  if (!FTable) FTable = tables->Table(0);  // relations in a circle: every table is a child
  // The data set keeps its constraints disabled while it is open, whatever the file says.
  FTable->SetEnforceConstraints(false);
  FLastSavePoint = FManager->Updates()->ChangeNumber();
  FLoadedInt32Tops = FTable->TakeLoadedInt32Tops();
}

bool TKdDataSet::LoadFromFileAtOpen() const {
  if (!FManager || FStorage || !FResourceOptions.Persistent()) return false;
  const QString name = FResourceOptions.ResolveFileName(QString());
  return !name.isEmpty() && QFileInfo::exists(name);
}

bool TKdDataSet::SaveToFileAtClose() const {
  if (!FManager || FStorage || !FResourceOptions.Persistent()) return false;
  const QString name = FResourceOptions.ResolveFileName(QString());
  return !name.isEmpty() &&
         (FManager->Updates()->ChangeNumber() > FLastSavePoint || !QFileInfo::exists(name));
}
