#pragma once
// The items of a table's constraint and view lists and of the manager's relation list: unique,
// foreign-key and check constraints, relations between tables, user views with their view
// mechanisms (sort, row-state filter, range, distinct, expression filter, master-detail links)
// and aggregates. They hold what a file stores about them; sorting, filtering, evaluating
// expressions and enforcing constraints are not done here.
//
// References to other objects of the tree (a relation's tables and key constraints, a view's
// source view, a master-detail mechanism's relation) are read from a file as names and resolved
// when the outermost load ends, so an object may name one that the file holds further on. A
// reference reads as unset once its object is freed.
#include <QString>
#include <memory>

#include "KdDsManager.h"
#include "KdDsTypes.h"

class TKdDsConstraintBase;
class TKdDsRelation;
class TKdDsView;

// ---------------------------------------------------------------------------------------------
// Enumerations and sets

enum TKdDsCheckTime : quint8 { ctAtEditEnd, ctAtColumnChange };
enum TKdDsConstraintRule : quint8 { crCascade, crRestrict, crNullify };
enum TKdDsConstraintARRule : quint8 { arNone, arCascade };
enum TKdSortOption : quint8 {
  soNoCase,
  soNullFirst,
  soDescNullLast,
  soDescending,
  soUnique,
  soPrimary,
  soNoSymbols
};
constexpr int KdSortOption_Count = 7;
enum TKdExpressionOption : quint8 { ekNoCase, ekPartial };
constexpr int KdExpressionOption_Count = 2;

using TKdSortOptions = TKdSet<TKdSortOption, quint8>;
using TKdExpressionOptions = TKdSet<TKdExpressionOption, quint8>;
using TKdDsRowStates = TKdSet<TKdDsRowState, quint16>;

extern const TKdEnumTypeInfo TypeInfo_TKdDsCheckTime;
extern const TKdEnumTypeInfo TypeInfo_TKdDsConstraintRule;
extern const TKdEnumTypeInfo TypeInfo_TKdDsConstraintARRule;
extern const TKdEnumTypeInfo TypeInfo_TKdSortOption;
extern const TKdEnumTypeInfo TypeInfo_TKdExpressionOption;

// A pointer to an object of the tree that turns null when the object is freed.
template <class T>
class TKdDsRef {
 public:
  T* Get() const { return FAlive.expired() ? nullptr : FObject; }
  void Set(T* AObject) {
    FObject = AObject;
    FAlive = AObject ? AObject->AliveToken() : std::weak_ptr<char>();
  }

 private:
  T* FObject = nullptr;
  std::weak_ptr<char> FAlive;
};

// ---------------------------------------------------------------------------------------------
// Constraints

class TKdDsConstraintBase : public TKdDsNamedObject {
  KD_DS_CLASS(TKdDsConstraintBase)
 public:
  TKdDsConstraintBase() : TKdDsConstraintBase(QStringLiteral("TKdDsConstraintBase")) {}

  // The table whose constraint list holds the constraint, or nullptr.
  TKdDsTable* Table() const;

  bool Enforce() const { return FEnforce; }
  void SetEnforce(bool v) { FEnforce = v; }
  bool Rely() const { return FRely; }
  void SetRely(bool v) { FRely = v; }
  TKdDsCheckTime CheckTime() const { return FCheckTime; }
  void SetCheckTime(TKdDsCheckTime v) { FCheckTime = v; }
  const QString& Message() const { return FMessage; }
  void SetMessage(const QString& v) { FMessage = v; }

  // Switches enforcement on once a whole tree is read: ("Enforce", "True").
  void EnforceAction(const QString& APropName, const QString& AValue);

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 protected:
  explicit TKdDsConstraintBase(const QString& className) : TKdDsNamedObject(className) {}

 private:
  bool FEnforce = true;
  bool FRely = true;
  TKdDsCheckTime FCheckTime = ctAtEditEnd;
  QString FMessage;
};

class TKdDsUniqueConstraint : public TKdDsConstraintBase {
  KD_DS_CLASS(TKdDsUniqueConstraint)
 public:
  TKdDsUniqueConstraint() : TKdDsConstraintBase(QStringLiteral("TKdDsUniqueConstraint")) {}

  const QString& ColumnNames() const { return FColumnNames; }
  void SetColumnNames(const QString& v) { FColumnNames = v; }
  TKdSortOptions Options() const { return FOptions; }
  void SetOptions(TKdSortOptions v) { FOptions = v; }

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  QString FColumnNames;
  TKdSortOptions FOptions;
};

class TKdDsForeignKeyConstraint : public TKdDsConstraintBase {
  KD_DS_CLASS(TKdDsForeignKeyConstraint)
 public:
  TKdDsForeignKeyConstraint() : TKdDsConstraintBase(QStringLiteral("TKdDsForeignKeyConstraint")) {}

  const QString& ColumnNames() const { return FColumnNames; }
  void SetColumnNames(const QString& v) { FColumnNames = v; }
  const QString& RelatedColumnNames() const { return FRelatedColumnNames; }
  void SetRelatedColumnNames(const QString& v) { FRelatedColumnNames = v; }
  const QString& RelatedTableName() const { return FRelatedTableName; }
  void SetRelatedTableName(const QString& v) { FRelatedTableName = v; }
  TKdDsConstraintRule DeleteRule() const { return FDeleteRule; }
  void SetDeleteRule(TKdDsConstraintRule v) { FDeleteRule = v; }
  TKdDsConstraintRule InsertRule() const { return FInsertRule; }
  void SetInsertRule(TKdDsConstraintRule v) { FInsertRule = v; }
  TKdDsConstraintRule UpdateRule() const { return FUpdateRule; }
  void SetUpdateRule(TKdDsConstraintRule v) { FUpdateRule = v; }
  TKdDsConstraintARRule AcceptRejectRule() const { return FAcceptRejectRule; }
  void SetAcceptRejectRule(TKdDsConstraintARRule v) { FAcceptRejectRule = v; }
  bool FieldValueRequired() const { return FFieldValueRequired; }
  void SetFieldValueRequired(bool v) { FFieldValueRequired = v; }
  const QString& ParentMessage() const { return FParentMessage; }
  void SetParentMessage(const QString& v) { FParentMessage = v; }

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  QString FColumnNames;
  QString FRelatedColumnNames;
  QString FRelatedTableName;
  TKdDsConstraintRule FDeleteRule = crCascade;
  TKdDsConstraintRule FInsertRule = crCascade;
  TKdDsConstraintRule FUpdateRule = crCascade;
  TKdDsConstraintARRule FAcceptRejectRule = arCascade;
  bool FFieldValueRequired = false;
  QString FParentMessage;
};

class TKdDsCheckConstraint : public TKdDsConstraintBase {
  KD_DS_CLASS(TKdDsCheckConstraint)
 public:
  TKdDsCheckConstraint() : TKdDsConstraintBase(QStringLiteral("TKdDsCheckConstraint")) {}

  const QString& Expression() const { return FExpression; }
  void SetExpression(const QString& v) { FExpression = v; }

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  QString FExpression;
};

// ---------------------------------------------------------------------------------------------
// Relations

// A relation between a parent and a child table of the manager. A key constraint belongs to the
// constraint list of its side's table.
class TKdDsRelation : public TKdDsNamedObject {
  KD_DS_CLASS(TKdDsRelation)
 public:
  TKdDsRelation() : TKdDsNamedObject(QStringLiteral("TKdDsRelation")) {}

  // The manager whose relation list holds the relation, or nullptr.
  TKdDsManager* Manager() const;

  TKdDsTable* ChildTable() const { return FChildTable.Get(); }
  // Drops a child key constraint of another table.
  void SetChildTable(TKdDsTable* v);
  TKdDsConstraintBase* ChildKeyConstraint() const { return FChildKeyConstraint.Get(); }
  // Throws std::invalid_argument for a constraint that is not in the child table's list.
  void SetChildKeyConstraint(TKdDsConstraintBase* v);
  const QString& ChildColumnNames() const { return FChildColumnNames; }
  void SetChildColumnNames(const QString& v) { FChildColumnNames = v; }
  bool Nested() const { return FNested; }
  void SetNested(bool v) { FNested = v; }
  TKdDsTable* ParentTable() const { return FParentTable.Get(); }
  void SetParentTable(TKdDsTable* v);
  TKdDsConstraintBase* ParentKeyConstraint() const { return FParentKeyConstraint.Get(); }
  void SetParentKeyConstraint(TKdDsConstraintBase* v);
  const QString& ParentColumnNames() const { return FParentColumnNames; }
  void SetParentColumnNames(const QString& v) { FParentColumnNames = v; }

  // Resolves one stored name at the end of a load: the property name says which reference
  // ("ChildTable", "ChildKeyConstraint", "ChildColumnNames", "ParentTable",
  // "ParentKeyConstraint", "ParentColumnNames"). A table or constraint that is not there fails
  // with "Object [%s] is not found" (code 2).
  void ResolveAction(const QString& APropName, const QString& AValue);

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  TKdDsRef<TKdDsTable> FChildTable;
  TKdDsRef<TKdDsConstraintBase> FChildKeyConstraint;
  QString FChildColumnNames;
  bool FNested = false;
  TKdDsRef<TKdDsTable> FParentTable;
  TKdDsRef<TKdDsConstraintBase> FParentKeyConstraint;
  QString FParentColumnNames;
};

// ---------------------------------------------------------------------------------------------
// View mechanisms

// A step of a view's row pipeline. A mechanism read from a file is switched on only when the
// outermost load ends, after its properties and references are in place.
class TKdDsMechBase : public TKdDsObject {
  KD_DS_CLASS(TKdDsMechBase)
 public:
  TKdDsMechBase() = default;

  // The view whose mechanism list holds the mechanism, or nullptr.
  TKdDsView* View() const;
  std::weak_ptr<char> AliveToken() const { return FAlive.Get(); }

  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  bool Locator() const { return FLocator; }
  void SetLocator(bool v) { FLocator = v; }

  // Switches the mechanism on once a whole tree is read: ("Active", "True").
  void ActiveAction(const QString& APropName, const QString& AValue);

  // "Active" and "Locator", then the descendant's own properties.
  void SaveContents(TKdStorage& AStorage) final;
  void LoadContents(TKdStorage& AStorage) final;

 protected:
  // A descendant's own properties, after its base's.
  virtual void SaveMechProperties(TKdStorage& AStorage) {}
  virtual void LoadMechProperties(TKdStorage& AStorage) {}

 private:
  bool FActive = false;
  bool FLocator = false;
  TKdDsAliveToken FAlive;
};

class TKdDsMechSort : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechSort)
 public:
  TKdDsMechSort() = default;

  const QString& Expression() const { return FExpression; }
  void SetExpression(const QString& v) { FExpression = v; }
  const QString& Columns() const { return FColumns; }
  void SetColumns(const QString& v) { FColumns = v; }
  const QString& DescendingColumns() const { return FDescendingColumns; }
  void SetDescendingColumns(const QString& v) { FDescendingColumns = v; }
  const QString& CaseInsensitiveColumns() const { return FCaseInsensitiveColumns; }
  void SetCaseInsensitiveColumns(const QString& v) { FCaseInsensitiveColumns = v; }
  TKdSortOptions Options() const { return FOptions; }
  void SetOptions(TKdSortOptions v) { FOptions = v; }

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  QString FExpression;
  QString FColumns;
  QString FDescendingColumns;
  QString FCaseInsensitiveColumns;
  TKdSortOptions FOptions;
};

class TKdDsMechRowState : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechRowState)
 public:
  TKdDsMechRowState() = default;

  TKdDsRowStates RowStates() const { return FRowStates; }
  void SetRowStates(TKdDsRowStates v) { FRowStates = v; }

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  TKdDsRowStates FRowStates;
};

// Rows between a bottom and a top bound; the bound rows themselves are not stored.
class TKdDsMechRange : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechRange)
 public:
  TKdDsMechRange() = default;

  bool BottomExclusive() const { return FBottomExclusive; }
  void SetBottomExclusive(bool v) { FBottomExclusive = v; }
  bool TopExclusive() const { return FTopExclusive; }
  void SetTopExclusive(bool v) { FTopExclusive = v; }
  qint32 BottomColumnCount() const { return FBottomColumnCount; }
  void SetBottomColumnCount(qint32 v) { FBottomColumnCount = v; }
  qint32 TopColumnCount() const { return FTopColumnCount; }
  void SetTopColumnCount(qint32 v) { FTopColumnCount = v; }

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  bool FBottomExclusive = false;
  bool FTopExclusive = false;
  qint32 FBottomColumnCount = -1;
  qint32 FTopColumnCount = -1;
};

class TKdDsMechDistinct : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechDistinct)
 public:
  TKdDsMechDistinct() = default;

  qint32 ColumnCount() const { return FColumnCount; }
  void SetColumnCount(qint32 v) { FColumnCount = v; }

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  qint32 FColumnCount = -1;
};

class TKdDsMechFilter : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechFilter)
 public:
  TKdDsMechFilter() = default;

  const QString& Expression() const { return FExpression; }
  void SetExpression(const QString& v) { FExpression = v; }
  TKdExpressionOptions Options() const { return FOptions; }
  void SetOptions(TKdExpressionOptions v) { FOptions = v; }

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  QString FExpression;
  TKdExpressionOptions FOptions;
};

class TKdDsMechError : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechError)
 public:
  TKdDsMechError() = default;
};

class TKdDsMechChilds : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechChilds)
 public:
  TKdDsMechChilds() = default;
};

class TKdDsMechParent : public TKdDsMechBase {
  KD_DS_CLASS(TKdDsMechParent)
 public:
  TKdDsMechParent() = default;
};

// The rows of a child table that belong to the current parent row, through a relation of the
// manager.
class TKdDsMechDetails : public TKdDsMechRange {
  KD_DS_CLASS(TKdDsMechDetails)
 public:
  TKdDsMechDetails() = default;

  TKdDsRelation* ParentRelation() const { return FParentRelation.Get(); }
  void SetParentRelation(TKdDsRelation* v) { FParentRelation.Set(v); }

  // ("ParentRelation", name): the relation of that name in the manager's relation list.
  void ResolveAction(const QString& APropName, const QString& AValue);

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  TKdDsRef<TKdDsRelation> FParentRelation;
};

// The parent row of the current child row, through a relation of the manager.
class TKdDsMechMaster : public TKdDsMechRange {
  KD_DS_CLASS(TKdDsMechMaster)
 public:
  TKdDsMechMaster() = default;

  TKdDsRelation* ChildRelation() const { return FChildRelation.Get(); }
  void SetChildRelation(TKdDsRelation* v) { FChildRelation.Set(v); }

  // ("ChildRelation", name): the relation of that name in the manager's relation list.
  void ResolveAction(const QString& APropName, const QString& AValue);

 protected:
  void SaveMechProperties(TKdStorage& AStorage) override;
  void LoadMechProperties(TKdStorage& AStorage) override;

 private:
  TKdDsRef<TKdDsRelation> FChildRelation;
};

// A view's mechanisms in pipeline order.
class TKdDsViewMechList : public TKdDsList {
  KD_DS_CLASS(TKdDsViewMechList)
 public:
  TKdDsViewMechList() = default;

  TKdDsMechBase* Mech(int index) const { return static_cast<TKdDsMechBase*>(FArray.at(index)); }
  TKdDsView* View() const;
  bool AcceptsItem(const TKdDsObject* item) const override;
};

// ---------------------------------------------------------------------------------------------
// Aggregates and views

class TKdDsAggregate : public TKdDsNamedObject {
  KD_DS_CLASS(TKdDsAggregate)
 public:
  TKdDsAggregate() : TKdDsNamedObject(QStringLiteral("TKdDsAggregate")) {}

  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  const QString& Expression() const { return FExpression; }
  void SetExpression(const QString& v) { FExpression = v; }
  qint32 GroupingLevel() const { return FGroupingLevel; }
  void SetGroupingLevel(qint32 v) { FGroupingLevel = v; }

  // Switches the aggregate on once a whole tree is read: ("Active", "True").
  void ActiveAction(const QString& APropName, const QString& AValue);

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  bool FActive = false;
  QString FExpression;
  qint32 FGroupingLevel = 0;
};

class TKdDsAggregateList : public TKdDsNamedList {
  KD_DS_CLASS(TKdDsAggregateList)
 public:
  TKdDsAggregateList() = default;

  TKdDsAggregate* Aggregate(int index) const {
    return static_cast<TKdDsAggregate*>(FArray.at(index));
  }
  TKdDsView* View() const;
  bool AcceptsItem(const TKdDsObject* item) const override;
};

// A view the user made over a table (or over another view of the same table, its source view):
// its mechanisms and aggregates.
class TKdDsView : public TKdDsViewBase {
  KD_DS_CLASS(TKdDsView)
 public:
  TKdDsView();
  ~TKdDsView() override;

  TKdDsViewMechList* Mechs() const { return FMechs; }
  TKdDsAggregateList* Aggregates() const { return FAggregates; }

  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  TKdDsViewBase* SourceView() const { return FSourceView.Get(); }
  void SetSourceView(TKdDsViewBase* v) { FSourceView.Set(v); }

  // Switches the view on once a whole tree is read: ("Active", "True").
  void ActiveAction(const QString& APropName, const QString& AValue);
  // ("SourceView", name): the view of that name in the table's view list.
  void ResolveAction(const QString& APropName, const QString& AValue);

  void SaveContents(TKdStorage& AStorage) override;
  void LoadContents(TKdStorage& AStorage) override;

 private:
  TKdDsViewMechList* FMechs;
  TKdDsAggregateList* FAggregates;
  bool FActive = false;
  TKdDsRef<TKdDsViewBase> FSourceView;
};
