// Stored form of constraints, relations, views, view mechanisms and aggregates. Every property
// is written only when it differs from the default passed with it and read back with the same
// default. Switching on (enforcement, "Active") and references to other objects by name are
// deferred to the end of the outermost load, when the whole tree is there.
#include <QStringList>

#include "KdDsViews.h"
#include "uKdDsManager.h"

namespace {

// The Boolean property names of a set's members: the member names without their two-letter
// prefix.
QStringList MemberPropNames(const TKdEnumTypeInfo& AInfo) {
  // Each name drops its first two characters: "xxFoo" gives "Foo".
  QStringList names;
  for (int i = 0; i < AInfo.Count; ++i) names << QString::fromLatin1(AInfo.Names[i] + 2);
  return names;
}

const QStringList& SortOptionNames() {
  // Built on first use and kept.
  static const QStringList names = MemberPropNames(TypeInfo_TKdSortOption);
  return names;
}
const QStringList& ExpressionOptionNames() {
  static const QStringList names = MemberPropNames(TypeInfo_TKdExpressionOption);
  return names;
}
const QStringList& RowStateNames() {
  static const QStringList names = MemberPropNames(TypeInfo_TKdDsRowState);
  return names;
}

// A set as one Boolean "True" per member in it.
template <class E, class S>
void WriteSet(TKdStorage& AStorage, const QStringList& ANames, TKdSet<E, S> AValue) {
  // Name i stands for member E(i), so the names must follow the members' ordinals; a member not in
  // the set writes false, its default, which leaves it out.
  for (int i = 0; i < ANames.size(); ++i)
    AStorage.WriteBoolean(ANames[i], AValue.Contains(E(i)), false);
}

template <class E, class S>
TKdSet<E, S> ReadSet(TKdStorage& AStorage, const QStringList& ANames) {
  TKdSet<E, S> v;
  // A member whose property is missing reads as false, so it is not in the set.
  for (int i = 0; i < ANames.size(); ++i) v.Set(E(i), AStorage.ReadBoolean(ANames[i], false));
  return v;
}

// The name of a referenced object, or empty when none is set.
template <class T>
QString NameOf(const T* AObject) {
  return AObject ? AObject->Name() : QString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constraints

void TKdDsConstraintBase::SaveContents(TKdStorage& AStorage) {
  // Enforce and Rely default to true, CheckTime to ctAtEditEnd.
  TKdDsNamedObject::SaveContents(AStorage);
  AStorage.WriteBoolean(QStringLiteral("Enforce"), FEnforce, true);
  AStorage.WriteBoolean(QStringLiteral("Rely"), FRely, true);
  AStorage.WriteEnum(QStringLiteral("CheckTime"), TypeInfo_TKdDsCheckTime, FCheckTime, ctAtEditEnd);
  AStorage.WriteString(QStringLiteral("Message"), FMessage, QString());
}

void TKdDsConstraintBase::LoadContents(TKdStorage& AStorage) {
  TKdDsNamedObject::LoadContents(AStorage);
  // Enforcement stays off while loading; a missing Enforce reads as true, so most constraints
  // record the deferred EnforceAction.
  FEnforce = false;
  if (AStorage.ReadBoolean(QStringLiteral("Enforce"), true))
    KdDs_DeferAction(AStorage, QStringLiteral("Enforce"), QStringLiteral("True"), this,
                     &TKdDsConstraintBase::EnforceAction);
  FRely = AStorage.ReadBoolean(QStringLiteral("Rely"), true);
  FCheckTime = TKdDsCheckTime(
      KdDs_ReadEnum(AStorage, QStringLiteral("CheckTime"), TypeInfo_TKdDsCheckTime, ctAtEditEnd));
  FMessage = AStorage.ReadString(QStringLiteral("Message"), QString());
}

void TKdDsUniqueConstraint::SaveContents(TKdStorage& AStorage) {
  TKdDsConstraintBase::SaveContents(AStorage);
  AStorage.WriteString(QStringLiteral("ColumnNames"), FColumnNames, QString());
  WriteSet(AStorage, SortOptionNames(), FOptions);
}

void TKdDsUniqueConstraint::LoadContents(TKdStorage& AStorage) {
  TKdDsConstraintBase::LoadContents(AStorage);
  // Column names and options go through the setters rather than straight into the fields.
  SetColumnNames(AStorage.ReadString(QStringLiteral("ColumnNames"), QString()));
  SetOptions(ReadSet<TKdSortOption, quint8>(AStorage, SortOptionNames()));
}

void TKdDsForeignKeyConstraint::SaveContents(TKdStorage& AStorage) {
  TKdDsConstraintBase::SaveContents(AStorage);
  AStorage.WriteString(QStringLiteral("ColumnNames"), FColumnNames, QString());
  AStorage.WriteString(QStringLiteral("RelatedColumnNames"), FRelatedColumnNames, QString());
  AStorage.WriteString(QStringLiteral("RelatedTableName"), FRelatedTableName, QString());
  AStorage.WriteEnum(QStringLiteral("DeleteRule"), TypeInfo_TKdDsConstraintRule, FDeleteRule,
                     crCascade);
  AStorage.WriteEnum(QStringLiteral("InsertRule"), TypeInfo_TKdDsConstraintRule, FInsertRule,
                     crCascade);
  AStorage.WriteEnum(QStringLiteral("UpdateRule"), TypeInfo_TKdDsConstraintRule, FUpdateRule,
                     crCascade);
  AStorage.WriteEnum(QStringLiteral("AcceptRejectRule"), TypeInfo_TKdDsConstraintARRule,
                     FAcceptRejectRule, arCascade);
  AStorage.WriteBoolean(QStringLiteral("FieldValueRequired"), FFieldValueRequired, false);
  AStorage.WriteString(QStringLiteral("ParentMessage"), FParentMessage, QString());
}

void TKdDsForeignKeyConstraint::LoadContents(TKdStorage& AStorage) {
  TKdDsConstraintBase::LoadContents(AStorage);
  SetColumnNames(AStorage.ReadString(QStringLiteral("ColumnNames"), QString()));
  SetRelatedColumnNames(AStorage.ReadString(QStringLiteral("RelatedColumnNames"), QString()));
  SetRelatedTableName(AStorage.ReadString(QStringLiteral("RelatedTableName"), QString()));
  // All three rules share the default crCascade.
  auto readRule = [&AStorage](const QString& AName) {
    return TKdDsConstraintRule(
        KdDs_ReadEnum(AStorage, AName, TypeInfo_TKdDsConstraintRule, crCascade));
  };
  FDeleteRule = readRule(QStringLiteral("DeleteRule"));
  FInsertRule = readRule(QStringLiteral("InsertRule"));
  FUpdateRule = readRule(QStringLiteral("UpdateRule"));
  FAcceptRejectRule = TKdDsConstraintARRule(KdDs_ReadEnum(
      AStorage, QStringLiteral("AcceptRejectRule"), TypeInfo_TKdDsConstraintARRule, arCascade));
  FFieldValueRequired = AStorage.ReadBoolean(QStringLiteral("FieldValueRequired"), false);
  FParentMessage = AStorage.ReadString(QStringLiteral("ParentMessage"), QString());
}

void TKdDsCheckConstraint::SaveContents(TKdStorage& AStorage) {
  TKdDsConstraintBase::SaveContents(AStorage);
  AStorage.WriteString(QStringLiteral("Expression"), FExpression, QString());
}

void TKdDsCheckConstraint::LoadContents(TKdStorage& AStorage) {
  TKdDsConstraintBase::LoadContents(AStorage);
  SetExpression(AStorage.ReadString(QStringLiteral("Expression"), QString()));
}

// ---------------------------------------------------------------------------------------------
// Relations

void TKdDsRelation::SaveContents(TKdStorage& AStorage) {
  // References are written by name; an unset one gives an empty name, its default, so nothing is
  // written.
  TKdDsNamedObject::SaveContents(AStorage);
  AStorage.WriteString(QStringLiteral("ChildTable"), NameOf(ChildTable()), QString());
  AStorage.WriteString(QStringLiteral("ChildKeyConstraint"), NameOf(ChildKeyConstraint()),
                       QString());
  AStorage.WriteString(QStringLiteral("ChildColumnNames"), FChildColumnNames, QString());
  AStorage.WriteBoolean(QStringLiteral("Nested"), FNested, false);
  AStorage.WriteString(QStringLiteral("ParentTable"), NameOf(ParentTable()), QString());
  AStorage.WriteString(QStringLiteral("ParentKeyConstraint"), NameOf(ParentKeyConstraint()),
                       QString());
  AStorage.WriteString(QStringLiteral("ParentColumnNames"), FParentColumnNames, QString());
}

void TKdDsRelation::LoadContents(TKdStorage& AStorage) {
  TKdDsNamedObject::LoadContents(AStorage);
  // props is also the order of the deferred actions, one per entry.
  const QString props[] = {
      QStringLiteral("ChildTable"),          QStringLiteral("ChildKeyConstraint"),
      QStringLiteral("ChildColumnNames"),    QStringLiteral("ParentTable"),
      QStringLiteral("ParentKeyConstraint"), QStringLiteral("ParentColumnNames")};
  QString values[6];
  // Read in the order SaveContents writes: the three child properties, Nested, then the three
  // parent ones.
  for (int i = 0; i < 3; ++i) values[i] = AStorage.ReadString(props[i], QString());
  FNested = AStorage.ReadBoolean(QStringLiteral("Nested"), false);
  for (int i = 3; i < 6; ++i) values[i] = AStorage.ReadString(props[i], QString());
  // What the file names replaces the relation's references once the tree is read; what it
  // does not name stays unset.
  FChildTable.Set(nullptr);
  FChildKeyConstraint.Set(nullptr);
  FChildColumnNames.clear();
  FParentTable.Set(nullptr);
  FParentKeyConstraint.Set(nullptr);
  FParentColumnNames.clear();
  // An action is recorded for each of the six properties, an empty value included, and
  // ResolveAction gets the property name with its value.
  for (int i = 0; i < 6; ++i)
    KdDs_DeferAction(AStorage, props[i], values[i], this, &TKdDsRelation::ResolveAction);
}

// ---------------------------------------------------------------------------------------------
// View mechanisms

void TKdDsMechBase::SaveContents(TKdStorage& AStorage) {
  // Active and Locator, then the subclass's own properties through SaveMechProperties.
  AStorage.WriteBoolean(QStringLiteral("Active"), FActive, false);
  AStorage.WriteBoolean(QStringLiteral("Locator"), FLocator, false);
  SaveMechProperties(AStorage);
}

void TKdDsMechBase::LoadContents(TKdStorage& AStorage) {
  // The mechanism stays off while loading; a stored Active only records the deferred ActiveAction.
  FActive = false;
  const bool active = AStorage.ReadBoolean(QStringLiteral("Active"), false);
  FLocator = AStorage.ReadBoolean(QStringLiteral("Locator"), false);
  LoadMechProperties(AStorage);
  // Recorded last, so that the mechanism comes on after its own references are resolved.
  if (active)
    KdDs_DeferAction(AStorage, QStringLiteral("Active"), QStringLiteral("True"), this,
                     &TKdDsMechBase::ActiveAction);
}

void TKdDsMechSort::SaveMechProperties(TKdStorage& AStorage) {
  AStorage.WriteString(QStringLiteral("Expression"), FExpression, QString());
  AStorage.WriteString(QStringLiteral("Columns"), FColumns, QString());
  AStorage.WriteString(QStringLiteral("DescendingColumns"), FDescendingColumns, QString());
  AStorage.WriteString(QStringLiteral("CaseInsensitiveColumns"), FCaseInsensitiveColumns,
                       QString());
  // The options come through Options() rather than a field.
  WriteSet(AStorage, SortOptionNames(), Options());
}

void TKdDsMechSort::LoadMechProperties(TKdStorage& AStorage) {
  SetExpression(AStorage.ReadString(QStringLiteral("Expression"), QString()));
  SetColumns(AStorage.ReadString(QStringLiteral("Columns"), QString()));
  SetDescendingColumns(AStorage.ReadString(QStringLiteral("DescendingColumns"), QString()));
  SetCaseInsensitiveColumns(
      AStorage.ReadString(QStringLiteral("CaseInsensitiveColumns"), QString()));
  SetOptions(ReadSet<TKdSortOption, quint8>(AStorage, SortOptionNames()));
}

void TKdDsMechRowState::SaveMechProperties(TKdStorage& AStorage) {
  // Each row state stored is a Boolean named after its member.
  WriteSet(AStorage, RowStateNames(), FRowStates);
}

void TKdDsMechRowState::LoadMechProperties(TKdStorage& AStorage) {
  SetRowStates(ReadSet<TKdDsRowState, quint16>(AStorage, RowStateNames()));
}

void TKdDsMechRange::SaveMechProperties(TKdStorage& AStorage) {
  AStorage.WriteBoolean(QStringLiteral("BottomExclusive"), FBottomExclusive, false);
  AStorage.WriteBoolean(QStringLiteral("TopExclusive"), FTopExclusive, false);
  // A column count of -1 is the default and is left out.
  AStorage.WriteInteger(QStringLiteral("BottomColumnCount"), FBottomColumnCount, -1);
  AStorage.WriteInteger(QStringLiteral("TopColumnCount"), FTopColumnCount, -1);
}

void TKdDsMechRange::LoadMechProperties(TKdStorage& AStorage) {
  SetBottomExclusive(AStorage.ReadBoolean(QStringLiteral("BottomExclusive"), false));
  SetTopExclusive(AStorage.ReadBoolean(QStringLiteral("TopExclusive"), false));
  SetBottomColumnCount(AStorage.ReadInteger(QStringLiteral("BottomColumnCount"), -1));
  SetTopColumnCount(AStorage.ReadInteger(QStringLiteral("TopColumnCount"), -1));
}

void TKdDsMechDistinct::SaveMechProperties(TKdStorage& AStorage) {
  AStorage.WriteInteger(QStringLiteral("ColumnCount"), FColumnCount, -1);
}

void TKdDsMechDistinct::LoadMechProperties(TKdStorage& AStorage) {
  SetColumnCount(AStorage.ReadInteger(QStringLiteral("ColumnCount"), -1));
}

void TKdDsMechFilter::SaveMechProperties(TKdStorage& AStorage) {
  AStorage.WriteString(QStringLiteral("Expression"), FExpression, QString());
  WriteSet(AStorage, ExpressionOptionNames(), FOptions);
}

void TKdDsMechFilter::LoadMechProperties(TKdStorage& AStorage) {
  SetExpression(AStorage.ReadString(QStringLiteral("Expression"), QString()));
  SetOptions(ReadSet<TKdExpressionOption, quint8>(AStorage, ExpressionOptionNames()));
}

void TKdDsMechDetails::SaveMechProperties(TKdStorage& AStorage) {
  // Details and master mechanisms store the range properties before their relation.
  TKdDsMechRange::SaveMechProperties(AStorage);
  AStorage.WriteString(QStringLiteral("ParentRelation"), NameOf(ParentRelation()), QString());
}

void TKdDsMechDetails::LoadMechProperties(TKdStorage& AStorage) {
  TKdDsMechRange::LoadMechProperties(AStorage);
  const QString name = AStorage.ReadString(QStringLiteral("ParentRelation"), QString());
  // The relation stays unset until ResolveAction runs; the action is recorded even when no name
  // was stored.
  FParentRelation.Set(nullptr);
  KdDs_DeferAction(AStorage, QStringLiteral("ParentRelation"), name, this,
                   &TKdDsMechDetails::ResolveAction);
}

void TKdDsMechMaster::SaveMechProperties(TKdStorage& AStorage) {
  TKdDsMechRange::SaveMechProperties(AStorage);
  AStorage.WriteString(QStringLiteral("ChildRelation"), NameOf(ChildRelation()), QString());
}

void TKdDsMechMaster::LoadMechProperties(TKdStorage& AStorage) {
  TKdDsMechRange::LoadMechProperties(AStorage);
  const QString name = AStorage.ReadString(QStringLiteral("ChildRelation"), QString());
  // As for details: unset now, resolved by the deferred action, recorded even for an empty name.
  FChildRelation.Set(nullptr);
  KdDs_DeferAction(AStorage, QStringLiteral("ChildRelation"), name, this,
                   &TKdDsMechMaster::ResolveAction);
}

// ---------------------------------------------------------------------------------------------
// Aggregates and views

void TKdDsAggregate::SaveContents(TKdStorage& AStorage) {
  TKdDsNamedObject::SaveContents(AStorage);
  AStorage.WriteBoolean(QStringLiteral("Active"), FActive, false);
  AStorage.WriteString(QStringLiteral("Expression"), FExpression, QString());
  AStorage.WriteInteger(QStringLiteral("GroupingLevel"), FGroupingLevel, 0);
}

void TKdDsAggregate::LoadContents(TKdStorage& AStorage) {
  TKdDsNamedObject::LoadContents(AStorage);
  FActive = false;
  // Recorded before the expression is read, yet it still runs only at the end of the outermost
  // load.
  if (AStorage.ReadBoolean(QStringLiteral("Active"), false))
    KdDs_DeferAction(AStorage, QStringLiteral("Active"), QStringLiteral("True"), this,
                     &TKdDsAggregate::ActiveAction);
  SetExpression(AStorage.ReadString(QStringLiteral("Expression"), QString()));
  SetGroupingLevel(AStorage.ReadInteger(QStringLiteral("GroupingLevel"), 0));
}

void TKdDsView::SaveContents(TKdStorage& AStorage) {
  // The view's own properties come first, then its mechanisms and aggregates as nested lists, read
  // back in the same order.
  TKdDsNamedObject::SaveContents(AStorage);
  AStorage.WriteBoolean(QStringLiteral("Active"), FActive, false);
  AStorage.WriteString(QStringLiteral("SourceView"), NameOf(SourceView()), QString());
  FMechs->SaveToStorage(AStorage);
  FAggregates->SaveToStorage(AStorage);
}

void TKdDsView::LoadContents(TKdStorage& AStorage) {
  TKdDsNamedObject::LoadContents(AStorage);
  FActive = false;
  const bool active = AStorage.ReadBoolean(QStringLiteral("Active"), false);
  // The source view may come later in the list: looked up once the tree is read.
  const QString source = AStorage.ReadString(QStringLiteral("SourceView"), QString());
  FSourceView.Set(nullptr);
  // Recorded even when no source view was stored.
  KdDs_DeferAction(AStorage, QStringLiteral("SourceView"), source, this, &TKdDsView::ResolveAction);
  FMechs->LoadFromStorage(AStorage);
  FAggregates->LoadFromStorage(AStorage);
  // Recorded last, so that the view comes on after its source view, mechanisms and aggregates.
  if (active)
    KdDs_DeferAction(AStorage, QStringLiteral("Active"), QStringLiteral("True"), this,
                     &TKdDsView::ActiveAction);
}
