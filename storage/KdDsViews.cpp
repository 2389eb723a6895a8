/*
 * Implements the members of the constraint, relation, view-mechanism, aggregate and view classes
 * that walk the owner chain or act on a stored name and value once a load ends. Each object
 * reaches its container by dynamic_cast on FOwner: constraint to list to table, relation to list
 * to manager, and mechanism to list to view to table to manager. A link that is absent or of
 * another class yields nullptr instead of failing. The switch-on actions only ever set a flag. The
 * resolve actions look names up with FindItem, and the relation setters keep each key constraint
 * tied to its own side's table.
 */
#include "KdDsViews.h"

#include <stdexcept>

namespace {

// Each name sits at its enumerator's index, as the type info built below expects.
const char* const KdDsCheckTime_Names[] = {"ctAtEditEnd", "ctAtColumnChange"};
const char* const KdDsConstraintRule_Names[] = {"crCascade", "crRestrict", "crNullify"};
const char* const KdDsConstraintARRule_Names[] = {"arNone", "arCascade"};
const char* const KdSortOption_Names[KdSortOption_Count] = {
    "soNoCase", "soNullFirst", "soDescNullLast", "soDescending",
    "soUnique", "soPrimary",   "soNoSymbols"};
const char* const KdExpressionOption_Names[KdExpressionOption_Count] = {"ekNoCase", "ekPartial"};

// Whether a deferred switch-on action applies: the expected property name and the text "True",
// ASCII case ignored.
bool IsSwitchOn(const QString& APropName, const QString& AValue, const QString& AExpected) {
  // Any other value gives false, so the switch-on actions never turn a flag off.
  return KdStd_SameText(APropName, AExpected) && KdStd_SameText(AValue, QStringLiteral("True"));
}

// The item of that name in a list, which must be a T; fails with "Object [%s] is not found"
// (code 2) when there is no list or no such item.
template <class T>
T* FindItem(const TKdDsNamedList* AList, const QString& AName) {
  // An item of that name but of another class counts as not found, just like a missing list.
  T* item = AList ? dynamic_cast<T*>(AList->FindObject(AName)) : nullptr;
  if (!item) KdDs_RaiseError(er_KD_DsObjectNotFound, {AName});
  return item;
}

// AList is a list; its owner is the table only when that owner really is a TKdDsTable.
TKdDsTable* TableOf(const TKdDsObject* AList) {
  return AList ? dynamic_cast<TKdDsTable*>(AList->Owner()) : nullptr;
}

// The relation list of the manager that a mechanism's view belongs to, or nullptr.
TKdDsRelationList* RelationsOf(const TKdDsMechBase& AMech) {
  // Each link may be missing, giving nullptr, and FindItem then reports the relation as not found.
  TKdDsView* view = AMech.View();
  TKdDsTable* table = view ? view->Table() : nullptr;
  TKdDsManager* manager = table ? table->Manager() : nullptr;
  return manager ? manager->Relations() : nullptr;
}

}  // namespace

const TKdEnumTypeInfo TypeInfo_TKdDsCheckTime =
    KdEnumTypeInfo("TKdDsCheckTime", KdDsCheckTime_Names);
const TKdEnumTypeInfo TypeInfo_TKdDsConstraintRule =
    KdEnumTypeInfo("TKdDsConstraintRule", KdDsConstraintRule_Names);
const TKdEnumTypeInfo TypeInfo_TKdDsConstraintARRule =
    KdEnumTypeInfo("TKdDsConstraintARRule", KdDsConstraintARRule_Names);
const TKdEnumTypeInfo TypeInfo_TKdSortOption = KdEnumTypeInfo("TKdSortOption", KdSortOption_Names);
const TKdEnumTypeInfo TypeInfo_TKdExpressionOption =
    KdEnumTypeInfo("TKdExpressionOption", KdExpressionOption_Names);

// ---------------------------------------------------------------------------------------------
// Constraints

TKdDsTable* TKdDsConstraintBase::Table() const {
  // An owner that is not a constraint list makes the cast null, so Table() returns nullptr.
  return TableOf(dynamic_cast<const TKdDsConstraintList*>(FOwner));
}

void TKdDsConstraintBase::EnforceAction(const QString& APropName, const QString& AValue) {
  if (IsSwitchOn(APropName, AValue, QStringLiteral("Enforce"))) FEnforce = true;
}

// ---------------------------------------------------------------------------------------------
// Relations

TKdDsManager* TKdDsRelation::Manager() const {
  auto* list = dynamic_cast<TKdDsRelationList*>(FOwner);
  return list ? list->Manager() : nullptr;
}

void TKdDsRelation::SetChildTable(TKdDsTable* v) {
  FChildTable.Set(v);
  // A key constraint already in the new table survives; one from another table is dropped, which
  // also happens when v is nullptr and the key has a table.
  if (TKdDsConstraintBase* key = ChildKeyConstraint(); key && key->Table() != v)
    FChildKeyConstraint.Set(nullptr);
}

void TKdDsRelation::SetParentTable(TKdDsTable* v) {
  FParentTable.Set(v);
  if (TKdDsConstraintBase* key = ParentKeyConstraint(); key && key->Table() != v)
    FParentKeyConstraint.Set(nullptr);
}

// A key constraint is stored by its name within its side's table, so it must be one of that
// table's constraints.
void TKdDsRelation::SetChildKeyConstraint(TKdDsConstraintBase* v) {
  // nullptr is always accepted and clears the reference. A constraint needs its side's table to be
  // set first, so callers must set the table before the key constraint.
  if (v && (!ChildTable() || v->Table() != ChildTable()))
    throw std::invalid_argument(
        "TKdDsRelation: the child key constraint is not one of the child table's");
  FChildKeyConstraint.Set(v);
}

void TKdDsRelation::SetParentKeyConstraint(TKdDsConstraintBase* v) {
  if (v && (!ParentTable() || v->Table() != ParentTable()))
    throw std::invalid_argument(
        "TKdDsRelation: the parent key constraint is not one of the parent table's");
  FParentKeyConstraint.Set(v);
}

void TKdDsRelation::ResolveAction(const QString& APropName, const QString& AValue) {
  // Without a manager, tables stays null and any table name fails as not found.
  TKdDsManager* manager = Manager();
  const TKdDsNamedList* tables = manager ? manager->Tables() : nullptr;
  if (KdStd_SameText(APropName, QStringLiteral("ChildTable"))) {
    SetChildTable(FindItem<TKdDsTable>(tables, AValue));
  } else if (KdStd_SameText(APropName, QStringLiteral("ChildKeyConstraint"))) {
    // Only within a child table.
    if (TKdDsTable* t = ChildTable())
      SetChildKeyConstraint(FindItem<TKdDsConstraintBase>(t->Constraints(), AValue));
  } else if (KdStd_SameText(APropName, QStringLiteral("ChildColumnNames"))) {
    // Column names are kept as text, with no lookup.
    FChildColumnNames = AValue;
  } else if (KdStd_SameText(APropName, QStringLiteral("ParentTable"))) {
    SetParentTable(FindItem<TKdDsTable>(tables, AValue));
  } else if (KdStd_SameText(APropName, QStringLiteral("ParentKeyConstraint"))) {
    if (TKdDsTable* t = ParentTable())
      SetParentKeyConstraint(FindItem<TKdDsConstraintBase>(t->Constraints(), AValue));
  } else if (KdStd_SameText(APropName, QStringLiteral("ParentColumnNames"))) {
    FParentColumnNames = AValue;
  }
}

// ---------------------------------------------------------------------------------------------
// View mechanisms

TKdDsView* TKdDsMechBase::View() const {
  // An owner that is not a mechanism list gives nullptr, and RelationsOf then finds no relations.
  auto* list = dynamic_cast<TKdDsViewMechList*>(FOwner);
  return list ? list->View() : nullptr;
}

void TKdDsMechBase::ActiveAction(const QString& APropName, const QString& AValue) {
  if (IsSwitchOn(APropName, AValue, QStringLiteral("Active"))) FActive = true;
}

void TKdDsMechDetails::ResolveAction(const QString& APropName, const QString& AValue) {
  if (KdStd_SameText(APropName, QStringLiteral("ParentRelation")))
    FParentRelation.Set(FindItem<TKdDsRelation>(RelationsOf(*this), AValue));
}

void TKdDsMechMaster::ResolveAction(const QString& APropName, const QString& AValue) {
  if (KdStd_SameText(APropName, QStringLiteral("ChildRelation")))
    FChildRelation.Set(FindItem<TKdDsRelation>(RelationsOf(*this), AValue));
}

TKdDsView* TKdDsViewMechList::View() const { return dynamic_cast<TKdDsView*>(FOwner); }

// The list takes only mechanisms, and Mech() relies on this for its static_cast.
bool TKdDsViewMechList::AcceptsItem(const TKdDsObject* item) const {
  return dynamic_cast<const TKdDsMechBase*>(item) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Aggregates and views

void TKdDsAggregate::ActiveAction(const QString& APropName, const QString& AValue) {
  if (IsSwitchOn(APropName, AValue, QStringLiteral("Active"))) FActive = true;
}

TKdDsView* TKdDsAggregateList::View() const { return dynamic_cast<TKdDsView*>(FOwner); }

// The list takes only aggregates, and Aggregate() relies on this for its static_cast.
bool TKdDsAggregateList::AcceptsItem(const TKdDsObject* item) const {
  return dynamic_cast<const TKdDsAggregate*>(item) != nullptr;
}

TKdDsView::TKdDsView()
    : TKdDsViewBase(QStringLiteral("TKdDsView")),
      FMechs(new TKdDsViewMechList),
      FAggregates(new TKdDsAggregateList) {
  // The view owns both lists, and setting their owner makes their View() return this view.
  FMechs->SetOwner(this);
  FAggregates->SetOwner(this);
}

// Both lists are emptied, aggregates first, before either list object is deleted.
TKdDsView::~TKdDsView() {
  FAggregates->Clear();
  FMechs->Clear();
  delete FAggregates;
  delete FMechs;
}

void TKdDsView::ActiveAction(const QString& APropName, const QString& AValue) {
  if (IsSwitchOn(APropName, AValue, QStringLiteral("Active"))) FActive = true;
}

void TKdDsView::ResolveAction(const QString& APropName, const QString& AValue) {
  if (KdStd_SameText(APropName, QStringLiteral("SourceView")))
    FSourceView.Set(FindItem<TKdDsViewBase>(dynamic_cast<TKdDsViewList*>(FOwner), AValue));
}
