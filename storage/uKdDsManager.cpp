// Stored object tree: named and bound objects, lists, named lists with merging, the manager,
// tables, column lists and columns. Every property is written only when it differs from the
// default passed with it, and read back with the same default, so the defaults are part of the
// file format.
#include "uKdDsManager.h"

#include "KdDsViews.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace {

// Subclasses call TKdDsNamedObject::SaveContents first, so this property comes right after an
// object's beginning, and TKdDsNamedList::LoadContents reads it there when it peeks ahead. Writer,
// reader and peek must all use this one key.
const QString kName = QStringLiteral("Name");

// Member names of a set without their two-letter prefix, optionally behind a prefix of ours.
template <int N>
std::array<QString, N> StrippedNames(const char* const (&names)[N], const char* prefix) {
  std::array<QString, N> out;
  // Each property name is the set's member name with its first two characters skipped, behind the
  // given prefix. With prefix "O", a member "abKey" gives "OKey". Every member name must therefore
  // have at least two characters, and N always matches the set's name array.
  for (int i = 0; i < N; ++i) out[size_t(i)] = QLatin1String(prefix) + QLatin1String(names[i] + 2);
  return out;
}

// Built once, on the first call, as a function-local static, and then returned by reference.
// Attribute properties carry no prefix of ours.
const std::array<QString, KdDataAttribute_Count>& AttributePropNames() {
  static const auto names = StrippedNames(KdDataAttribute_Names, "");
  return names;
}

// The "O" prefix gives an option a different property name from an attribute even when their
// stripped names are equal, since a column writes both kinds of property into the same object.
const std::array<QString, KdDataOption_Count>& OptionPropNames() {
  static const auto names = StrippedNames(KdDataOption_Names, "O");
  return names;
}

}  // namespace

// Whatever ReadEnum returns, whether a stored value or ADefValue, must lie in [0, AInfo.Count).
// Otherwise the read fails with er_KD_StdCannotReadProp naming the property, so callers can cast
// the result straight to the enum. With Count 5, a stored 7 is rejected.
int KdDs_ReadEnum(TKdStorage& AStorage, const QString& APropName, const TKdEnumTypeInfo& AInfo,
                  int ADefValue) {
  const int v = AStorage.ReadEnum(APropName, AInfo, ADefValue);
  if (v < 0 || v >= AInfo.Count)
    TKdStorage::RaiseStorageError(er_KD_StdCannotReadProp, {APropName});
  return v;
}

// ---------------------------------------------------------------------------------------------
// Named and bound objects

void TKdDsNamedObject::SaveContents(TKdStorage& AStorage) {
  // An empty name, or one equal to DefaultName(), is left out. On load, the current FName serves
  // as the default, so a missing Name leaves the object with the name it was constructed with.
  if (!FName.isEmpty() && FName != DefaultName()) AStorage.WriteString(kName, FName, QString());
}

void TKdDsNamedObject::LoadContents(TKdStorage& AStorage) {
  // The name goes through SetName instead of being assigned to the field. An absent property gives
  // back FName unchanged.
  SetName(AStorage.ReadString(kName, FName));
}

void TKdDsBindedObject::SaveContents(TKdStorage& AStorage) {
  TKdDsNamedObject::SaveContents(AStorage);
  // SourceName is left out when it equals the object's name. Loading uses the loaded name as the
  // default, so the omitted value comes back as that name.
  if (!FSourceName.isEmpty() && FSourceName != DefaultName() && FSourceName != FName)
    AStorage.WriteString(QStringLiteral("SourceName"), FSourceName, QString());
  // The default is 0, so only a non-zero source id reaches the file.
  AStorage.WriteInteger(QStringLiteral("SourceID"), FSourceID, 0);
}

void TKdDsBindedObject::LoadContents(TKdStorage& AStorage) {
  TKdDsNamedObject::LoadContents(AStorage);
  // This runs after the base load, so FName already holds the loaded name when it is used as the
  // default.
  FSourceName = AStorage.ReadString(QStringLiteral("SourceName"), FName);
  FSourceID = AStorage.ReadInteger(QStringLiteral("SourceID"), 0);
}

// ---------------------------------------------------------------------------------------------
// Lists

void TKdDsList::SaveItems(TKdStorage& AStorage) {
  // Items are written as whole objects, in array order. LoadObject rebuilds them in that same
  // order.
  for (TKdDsObject* item : std::as_const(FArray)) AStorage.SaveObject(*item);
}

void TKdDsList::SaveContents(TKdStorage& AStorage) { SaveItems(AStorage); }

namespace {
// Takes an object read by LoadObject as an item of the list, or fails with 712 naming it.
void AppendLoaded(TKdDsList& AList, std::unique_ptr<TKdObject> AObject, TKdStorage& AStorage) {
  // The object must be a TKdDsObject that the list accepts. Otherwise the error names it by its
  // streaming name, or by its class name when it is not storable. AObject still owns it at that
  // point, so leaving the function frees it.
  auto* item = dynamic_cast<TKdDsObject*>(AObject.get());
  if (!item || !AList.AcceptsItem(item)) {
    auto* storable = dynamic_cast<TKdStorableObject*>(AObject.get());
    TKdStorage::RaiseStorageError(
        er_KD_StdCannotReadObj,
        {storable ? storable->StreamingName(&AStorage) : AObject->ClassName()});
  }
  // Ownership leaves the unique_ptr just before Add. If Add throws, the catch deletes the item
  // exactly once and rethrows. Once Add returns, the list holds the item.
  AObject.release();
  try {
    AList.Add(item);
  } catch (...) {
    delete item;
    throw;
  }
}
}  // namespace

void TKdDsList::LoadContents(TKdStorage& AStorage) {
  // Objects are read until the storage reports the end of the object under this list's own
  // streaming name.
  const QString name = StreamingName(&AStorage);
  while (!AStorage.IsObjectEnd(name)) AppendLoaded(*this, AStorage.LoadObject(), AStorage);
}

void TKdDsNamedList::LoadContents(TKdStorage& AStorage) {
  const QString name = StreamingName(&AStorage);
  while (!AStorage.IsObjectEnd(name)) {
    // Look at the next object's class and name, then come back.
    QString className;
    QString itemName;
    {
      // The bookmark marks the start of the next object. ReadObjectBegin with an empty name
      // accepts any class. An item without a Name gives an empty text. SetBookmark rewinds to the
      // mark, so LoadObject or LoadFromStorage then reads the object from its beginning rather
      // than from partway in.
      const std::unique_ptr<TKdStorageBookmark> mark = AStorage.GetBookmark();
      className = AStorage.ReadObjectBegin(QString());
      itemName = AStorage.ReadString(kName, QString());
      AStorage.SetBookmark(*mark);
    }
    // An item is merged only when it has a name, a list item already has that name, and the
    // streaming class names match as same text. If, for example, the file holds "ID" with a
    // different class than the existing "ID", a new object is appended instead, and AcceptsItem
    // may then reject it.
    TKdDsNamedObject* existing = itemName.isEmpty() ? nullptr : FindObject(itemName);
    if (existing && KdStd_SameText(existing->StreamingName(&AStorage), className))
      existing->LoadFromStorage(AStorage);
    else
      AppendLoaded(*this, AStorage.LoadObject(), AStorage);
  }
}

// ---------------------------------------------------------------------------------------------
// Columns

void TKdDsColumnList::SaveContents(TKdStorage& AStorage) {
  // A list holding the default of 1000 writes nothing. The size is written before the items, and
  // the load reads it back in that same order.
  AStorage.WriteInteger(QStringLiteral("InlineDataSize"), FInlineDataSize, 1000);
  SaveItems(AStorage);
}

void TKdDsColumnList::LoadContents(TKdStorage& AStorage) {
  // The field is 16 bits wide.
  const qint32 v = AStorage.ReadInteger(QStringLiteral("InlineDataSize"), 1000);
  // The clamp keeps the stored value in range: 70000 becomes 65535, and -5 becomes 0.
  FInlineDataSize = quint16(std::clamp<qint32>(v, 0, 65535));
  TKdDsNamedList::LoadContents(AStorage);
}

void TKdDsColumn::SaveContents(TKdStorage& AStorage) {
  TKdDsBindedObject::SaveContents(AStorage);
  AStorage.WriteEnum(QStringLiteral("DataType"), TypeInfo_TKdDataType, FDataType, dtUnknown);
  AStorage.WriteInteger(QStringLiteral("Precision"), FPrecision, 0);
  AStorage.WriteInteger(QStringLiteral("Scale"), FScale, 0);
  AStorage.WriteInteger(QStringLiteral("Size"), qint32(FSize), 0);
  // Each attribute is stored as its own boolean and written only when set. The saved set is
  // ActualAttributes(), while loading assigns FAttributes directly.
  const TKdDataAttributes attrs = ActualAttributes();
  for (int i = 0; i < KdDataAttribute_Count; ++i)
    AStorage.WriteBoolean(AttributePropNames()[size_t(i)], attrs.Contains(TKdDataAttribute(i)),
                          false);
  // The default is whether caAutoInc is in FAttributes, and the load takes its default from the
  // loaded attributes. So AutoIncrement appears in the file only when it disagrees with that
  // attribute.
  AStorage.WriteBoolean(QStringLiteral("AutoIncrement"), FAutoIncrement,
                        FAttributes.Contains(caAutoInc));
  AStorage.WriteInteger(QStringLiteral("AutoIncrementSeed"), FAutoIncrementSeed, 1);
  AStorage.WriteInteger(QStringLiteral("AutoIncrementStep"), FAutoIncrementStep, 1);
  // The caption is left out when it is empty or equals the name. Loading falls back to Caption()
  // in that case.
  const QString caption = ActualCaption();
  if (!caption.isEmpty() && caption != FName)
    AStorage.WriteString(QStringLiteral("Caption"), caption, QString());
  AStorage.WriteString(QStringLiteral("Expression"), FExpression, QString());
  const TKdDataOptions opts = ActualOptions();
  for (int i = 0; i < KdDataOption_Count; ++i)
    AStorage.WriteBoolean(OptionPropNames()[size_t(i)], opts.Contains(TKdDataOption(i)), false);
  // Streams before version 2 keep a single OriginName. Later streams split the origin into table
  // and column. Loading chooses between the two layouts by testing for OriginName, not by checking
  // the version.
  if (AStorage.StreamVersion() < 2) {
    AStorage.WriteString(QStringLiteral("OriginName"), ActualOriginColName(), QString());
  } else {
    AStorage.WriteString(QStringLiteral("OriginTabName"), FOriginTabName, QString());
    AStorage.WriteString(QStringLiteral("OriginColName"), ActualOriginColName(), QString());
  }
  // The source type is written only when it is set and differs from DataType. When it is absent,
  // loading keeps the current FSourceDataType.
  if (FSourceDataType != dtUnknown && FSourceDataType != FDataType)
    AStorage.WriteEnum(QStringLiteral("SourceDataType"), TypeInfo_TKdDataType, FSourceDataType,
                       dtUnknown);
  AStorage.WriteInteger(QStringLiteral("SourcePrecision"), FSourcePrecision, 0);
  AStorage.WriteInteger(QStringLiteral("SourceScale"), FSourceScale, 0);
  AStorage.WriteInteger(QStringLiteral("SourceSize"), qint32(FSourceSize), 0);
  AStorage.WriteString(QStringLiteral("SourceDataTypeName"), FSourceDataTypeName, QString());
  AStorage.WriteString(QStringLiteral("SourceDirectory"), FSourceDataTypeName, QString());
  AStorage.WriteString(QStringLiteral("SourceGenerator"), ActualGenerator(), QString());
}

void TKdDsColumn::LoadContents(TKdStorage& AStorage) {
  TKdDsBindedObject::LoadContents(AStorage);
  // Through KdDs_ReadEnum, a stored type outside TypeInfo_TKdDataType's range fails the load
  // instead of being cast to the enum.
  SetDataType(TKdDataType(
      KdDs_ReadEnum(AStorage, QStringLiteral("DataType"), TypeInfo_TKdDataType, dtUnknown)));
  // Read after the type, which set its own precision and size.
  SetPrecision(AStorage.ReadInteger(QStringLiteral("Precision"), 0));
  SetScale(AStorage.ReadInteger(QStringLiteral("Scale"), 0));
  SetSize(quint32(AStorage.ReadInteger(QStringLiteral("Size"), 0)));
  TKdDataAttributes attrs;
  // The set starts empty and every member is read, so a loaded column holds exactly the attributes
  // found in the file. It replaces FAttributes as a whole, without going through a setter.
  for (int i = 0; i < KdDataAttribute_Count; ++i)
    attrs.Set(TKdDataAttribute(i), AStorage.ReadBoolean(AttributePropNames()[size_t(i)], false));
  FAttributes = attrs;
  SetAutoIncrement(
      AStorage.ReadBoolean(QStringLiteral("AutoIncrement"), attrs.Contains(caAutoInc)));
  SetAutoIncrementSeed(AStorage.ReadInteger(QStringLiteral("AutoIncrementSeed"), 1));
  SetAutoIncrementStep(AStorage.ReadInteger(QStringLiteral("AutoIncrementStep"), 1));
  // The default is Caption() taken after the name is loaded, which mirrors the rule used when
  // saving.
  FCaption = AStorage.ReadString(QStringLiteral("Caption"), Caption());
  FExpression = AStorage.ReadString(QStringLiteral("Expression"), QString());
  TKdDataOptions opts;
  for (int i = 0; i < KdDataOption_Count; ++i)
    opts.Set(TKdDataOption(i), AStorage.ReadBoolean(OptionPropNames()[size_t(i)], false));
  FOptions = opts;
  // A file that has OriginName is taken as the old single-name layout, and any origin table name
  // is cleared.
  if (AStorage.TestProperty(QStringLiteral("OriginName"))) {
    FOriginTabName.clear();
    FOriginColName = AStorage.ReadString(QStringLiteral("OriginName"), QString());
  } else {
    FOriginTabName = AStorage.ReadString(QStringLiteral("OriginTabName"), QString());
    FOriginColName = AStorage.ReadString(QStringLiteral("OriginColName"), QString());
  }
  // The source type is read only when present. With the property missing, FSourceDataType keeps
  // its value rather than being reset.
  if (AStorage.TestProperty(QStringLiteral("SourceDataType")))
    FSourceDataType = TKdDataType(KdDs_ReadEnum(AStorage, QStringLiteral("SourceDataType"),
                                                TypeInfo_TKdDataType, FSourceDataType));
  FSourcePrecision = AStorage.ReadInteger(QStringLiteral("SourcePrecision"), 0);
  FSourceScale = AStorage.ReadInteger(QStringLiteral("SourceScale"), 0);
  FSourceSize = quint32(AStorage.ReadInteger(QStringLiteral("SourceSize"), 0));
  FSourceDataTypeName = AStorage.ReadString(QStringLiteral("SourceDataTypeName"), QString());
  // Both names carry the same text; a file holding only the first keeps it.
  FSourceDataTypeName = AStorage.ReadString(QStringLiteral("SourceDirectory"), FSourceDataTypeName);
  FSourceGenerator = AStorage.ReadString(QStringLiteral("SourceGenerator"), QString());
}

// ---------------------------------------------------------------------------------------------
// Constraint and view lists

void TKdDsConstraintList::SaveContents(TKdStorage& AStorage) {
  AStorage.WriteBoolean(QStringLiteral("Enforce"), FEnforce, true);
  SaveItems(AStorage);
}

void TKdDsConstraintList::LoadContents(TKdStorage& AStorage) {
  // The flag stays false while the items load. Turning it on, when the file says true, is handed
  // to KdDs_DeferAction with EnforceAction. A file storing false leaves it off.
  FEnforce = false;
  if (AStorage.ReadBoolean(QStringLiteral("Enforce"), true))
    KdDs_DeferAction(AStorage, QStringLiteral("Enforce"), QStringLiteral("True"), this,
                     &TKdDsConstraintList::EnforceAction);
  TKdDsNamedList::LoadContents(AStorage);
}

// Only views that are not TKdDsViewBase, or whose creator is vcUser, are saved. All other views
// never reach the file.
void TKdDsViewList::SaveItems(TKdStorage& AStorage) {
  for (TKdDsObject* item : std::as_const(FArray)) {
    auto* view = dynamic_cast<TKdDsViewBase*>(item);
    if (!view || view->Creator() == vcUser) AStorage.SaveObject(*item);
  }
}

// ---------------------------------------------------------------------------------------------
// Tables and the manager

void TKdDsTable::SaveContents(TKdStorage& AStorage) {
  TKdDsBindedObject::SaveContents(AStorage);
  const int version = AStorage.StreamVersion();
  if (AStorage.IsStored(siMeta)) {
    // The id is max(Index(), 0), which never equals the default -1, so TabID is always written. A
    // table with no index (-1) is stored as 0.
    AStorage.WriteInteger(QStringLiteral("TabID"), std::max(Index(), 0), -1);
    AStorage.WriteBoolean(QStringLiteral("CaseSensitive"), FCaseSensitive, true);
    AStorage.WriteBoolean(QStringLiteral("EnforceConstraints"), EnforceConstraints(), true);
    AStorage.WriteLongWord(QStringLiteral("Locale"), FLocale, 1024);
    AStorage.WriteInteger(QStringLiteral("MinimumCapacity"), MinimumCapacity(), 0);
    AStorage.WriteBoolean(QStringLiteral("Nested"), FNested, false);
    AStorage.WriteBoolean(QStringLiteral("Round2Scale"), FRound2Scale, false);
    // The version gates match the load: StrsTrim2Len from version 7, CheckReadOnly from version 6.
    // Older streams leave those fields at their current values.
    if (version > 6) AStorage.WriteBoolean(QStringLiteral("StrsTrim2Len"), FStrsTrim2Len, false);
    AStorage.WriteBoolean(QStringLiteral("CheckNotNull"), FCheckNotNull, true);
    if (version > 5) AStorage.WriteBoolean(QStringLiteral("CheckReadOnly"), FCheckReadOnly, true);
    // Columns, constraints and views are written in the same order that LoadContents reads them.
    FColumns->SaveToStorage(AStorage);
    FConstraints->SaveToStorage(AStorage);
    FViews->SaveToStorage(AStorage);
  }
  // Rows belong to siData. The updates journal is written only when both the registry and siDelta
  // are on.
  if (AStorage.IsStored(siData)) FRows->SaveToStorage(AStorage);
  if (FUpdatesRegistry && AStorage.IsStored(siDelta)) FUpdates->SaveToStorage(AStorage);
}

void TKdDsTable::LoadContents(TKdStorage& AStorage) {
  TKdDsBindedObject::LoadContents(AStorage);
  const int version = AStorage.StreamVersion();
  if (AStorage.IsStored(siMeta)) {
    // Inside a table list, the stored TabID must equal the table's current Index(). For example,
    // TabID 2 read for the table at index 1 fails. A missing TabID reads as -1.
    const qint32 tabID = AStorage.ReadInteger(QStringLiteral("TabID"), -1);
    // A table merged over one of a list must sit where the file had it.
    if (TableList() && tabID != Index())
      TKdStorage::RaiseStorageError(er_KD_StdCannotReadProp, {QStringLiteral("TabID")});
    SetCaseSensitive(AStorage.ReadBoolean(QStringLiteral("CaseSensitive"), true));
    SetEnforceConstraints(AStorage.ReadBoolean(QStringLiteral("EnforceConstraints"), true));
    SetLocale(AStorage.ReadLongWord(QStringLiteral("Locale"), 1024));
    SetMinimumCapacity(AStorage.ReadInteger(QStringLiteral("MinimumCapacity"), 0));
    FNested = AStorage.ReadBoolean(QStringLiteral("Nested"), false);
    FRound2Scale = AStorage.ReadBoolean(QStringLiteral("Round2Scale"), false);
    if (version > 6) FStrsTrim2Len = AStorage.ReadBoolean(QStringLiteral("StrsTrim2Len"), false);
    FCheckNotNull = AStorage.ReadBoolean(QStringLiteral("CheckNotNull"), true);
    if (version > 5) FCheckReadOnly = AStorage.ReadBoolean(QStringLiteral("CheckReadOnly"), true);
    FColumns->LoadFromStorage(AStorage);
    FConstraints->LoadFromStorage(AStorage);
    FViews->LoadFromStorage(AStorage);
  }
  if (AStorage.IsStored(siData)) {
    // EndBulkLoad runs on both the normal path and the error path, so an exception in the rows
    // never leaves the table in bulk load.
    BeginBulkLoad();
    try {
      FRows->LoadFromStorage(AStorage);
    } catch (...) {
      EndBulkLoad();
      throw;
    }
    EndBulkLoad();
  }
  // The journal is loaded only if the file actually holds an UpdatesJournal object. With the
  // registry on, a file without the journal is still accepted.
  if (FUpdatesRegistry && AStorage.TestObject(QStringLiteral("UpdatesJournal")) &&
      AStorage.IsStored(siDelta))
    FUpdates->LoadFromStorage(AStorage);
}

void TKdDsManager::SaveContents(TKdStorage& AStorage) {
  TKdDsNamedObject::SaveContents(AStorage);
  const int version = AStorage.StreamVersion();
  // Tables are written in every mode. Relations are written only with metadata, after the tables,
  // and LoadContents follows the same order.
  const bool meta = AStorage.IsStored(siMeta);
  if (meta) {
    AStorage.WriteBoolean(QStringLiteral("CaseSensitive"), FCaseSensitive, true);
    AStorage.WriteBoolean(QStringLiteral("EnforceConstraints"), FEnforceConstraints, true);
    AStorage.WriteLongWord(QStringLiteral("Locale"), FLocale, 1024);
    AStorage.WriteBoolean(QStringLiteral("UpdatesRegistry"), FUpdatesRegistry, false);
    AStorage.WriteBoolean(QStringLiteral("Round2Scale"), FRound2Scale, false);
    if (version > 6) AStorage.WriteBoolean(QStringLiteral("StrsTrim2Len"), FStrsTrim2Len, false);
    AStorage.WriteBoolean(QStringLiteral("CheckNotNull"), FCheckNotNull, true);
    if (version > 5) AStorage.WriteBoolean(QStringLiteral("CheckReadOnly"), FCheckReadOnly, true);
  }
  FTables->SaveToStorage(AStorage);
  if (meta) FRelations->SaveToStorage(AStorage);
  if (FUpdatesRegistry && AStorage.IsStored(siDelta)) FUpdates->SaveToStorage(AStorage);
}

void TKdDsManager::LoadContents(TKdStorage& AStorage) {
  TKdDsNamedObject::LoadContents(AStorage);
  const int version = AStorage.StreamVersion();
  const bool meta = AStorage.IsStored(siMeta);
  if (meta) {
    SetCaseSensitive(AStorage.ReadBoolean(QStringLiteral("CaseSensitive"), true));
    SetEnforceConstraints(AStorage.ReadBoolean(QStringLiteral("EnforceConstraints"), true));
    SetLocale(AStorage.ReadLongWord(QStringLiteral("Locale"), 1024));
    SetUpdatesRegistry(AStorage.ReadBoolean(QStringLiteral("UpdatesRegistry"), false));
    SetRound2Scale(AStorage.ReadBoolean(QStringLiteral("Round2Scale"), false));
    if (version > 6) SetStrsTrim2Len(AStorage.ReadBoolean(QStringLiteral("StrsTrim2Len"), false));
    SetCheckNotNull(AStorage.ReadBoolean(QStringLiteral("CheckNotNull"), true));
    if (version > 5) SetCheckReadOnly(AStorage.ReadBoolean(QStringLiteral("CheckReadOnly"), true));
  }
  FTables->LoadFromStorage(AStorage);
  if (meta) FRelations->LoadFromStorage(AStorage);
  if (FUpdatesRegistry && AStorage.TestObject(QStringLiteral("UpdatesJournal")) &&
      AStorage.IsStored(siDelta))
    FUpdates->LoadFromStorage(AStorage);
}

// ---------------------------------------------------------------------------------------------
// Registration

void KdDsManager_Registrar(TKdStorageManager& AManager) {
  // The storage can build only the classes registered here when it meets their streaming names.
  AManager.RegisterClass<TKdDsObject>();
  AManager.RegisterClass<TKdDsNamedObject>();
  AManager.RegisterClass<TKdDsList>();
  AManager.RegisterClass<TKdDsNamedList>();
  AManager.RegisterClass<TKdDsColumn>();
  AManager.RegisterClass<TKdDsColumnList>();
  AManager.RegisterClass<TKdDsConstraintBase>();
  AManager.RegisterClass<TKdDsConstraintList>();
  AManager.RegisterClass<TKdDsUniqueConstraint>();
  AManager.RegisterClass<TKdDsForeignKeyConstraint>();
  AManager.RegisterClass<TKdDsCheckConstraint>();
  AManager.RegisterClass<TKdDsRelation>();
  AManager.RegisterClass<TKdDsRelationList>();
  AManager.RegisterClass<TKdDsMechBase>();
  AManager.RegisterClass<TKdDsViewMechList>();
  AManager.RegisterClass<TKdDsMechSort>();
  AManager.RegisterClass<TKdDsMechRowState>();
  AManager.RegisterClass<TKdDsMechRange>();
  AManager.RegisterClass<TKdDsMechFilter>();
  AManager.RegisterClass<TKdDsMechDistinct>();
  AManager.RegisterClass<TKdDsMechError>();
  AManager.RegisterClass<TKdDsMechDetails>();
  AManager.RegisterClass<TKdDsMechChilds>();
  AManager.RegisterClass<TKdDsMechMaster>();
  AManager.RegisterClass<TKdDsMechParent>();
  AManager.RegisterClass<TKdDsRow>();
  // The alias lets objects stored under "DsRow" load as TKdDsRow.
  AManager.RegisterClassAlias(QStringLiteral("DsRow"), KdClassOf<TKdDsRow>());
  AManager.RegisterClass<TKdDsRowListBase>();
  AManager.RegisterClass<TKdDsNestedRowList>();
  AManager.RegisterClass<TKdDsTableRowList>();
  AManager.RegisterClass<TKdDsViewRowList>();
  AManager.RegisterClass<TKdDsView>();
  AManager.RegisterClass<TKdDsViewList>();
  AManager.RegisterClass<TKdDsAggregate>();
  AManager.RegisterClass<TKdDsAggregateList>();
  AManager.RegisterClass<TKdDsTable>();
  AManager.RegisterClass<TKdDsTableList>();
  AManager.RegisterClass<TKdDsManager>();
}

void KdDsManager_RegisterClasses() {
  // The registrar may run at once and construct managers and tables, which call this again.
  static std::atomic<bool> done{false};
  // The flag is set before registering, so a call made while the registrar runs returns at once
  // instead of recursing. If registering fails, the flag stays set and no later call retries.
  if (done.load(std::memory_order_relaxed) || done.exchange(true)) return;
  KdStorage_AddRegistrar(rsDataModel, &KdDsManager_Registrar);
}
