/*
 * Saves and loads a storable object through either the binary or the XML storage, fills a manager
 * with constraint, relation, view, mechanism and aggregate objects, and turns all of it into text.
 * KdViewsTest_FillEveryClass builds the model, KdViewsTest_Save turns it into bytes, and
 * KdViewsTest_Load reads those bytes into another object. KdViewsTest_Dump of the two models can
 * then be compared. The dump adds lines to KdDsTest_Dump for each table's constraints and views,
 * and then for the manager's relations. References are printed by name, so dumps of two separate
 * managers can be equal.
 */
#include "KdDsViewsTestSupport.h"

#include <QStringList>

#include "KdXMLTestSupport.h"

const char* KdViewsTest_FormatName(TKdTestFormat AFormat) {
  return AFormat == TKdTestFormat::Binary ? "Binary" : "XML";
}

// Binary goes through KdDsTest_SaveBin with store version -1 and data, delta and meta items. XML
// goes through KdXMLTest_Save with no options, and SaveToStorage runs inside its body between Open
// and Close.
QByteArray KdViewsTest_Save(TKdTestFormat AFormat, TKdStorableObject& AObject) {
  if (AFormat == TKdTestFormat::Binary) return KdDsTest_SaveBin(AObject);
  return KdXMLTest_Save([&](TKdStorage& s) { AObject.SaveToStorage(s); });
}

// The XML reader puts the declaration in front when the bytes don't start with "<?xml", and opens
// its storage for reading before LoadFromStorage runs. Binary loading uses the default store items
// of KdDsTest_LoadBin.
void KdViewsTest_Load(TKdTestFormat AFormat, TKdStorableObject& AObject, const QByteArray& ABytes) {
  if (AFormat == TKdTestFormat::Binary) return KdDsTest_LoadBin(AObject, ABytes);
  TKdXMLTestReader reader(ABytes);
  AObject.LoadFromStorage(*reader);
}

// Only EKdException is caught; any other exception reaches the caller. An empty result comes both
// from an action that raised nothing and from an exception whose message is empty.
QString KdViewsTest_ErrorOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const EKdException& e) {
    return e.Message();
  }
  return QString();
}

// ---------------------------------------------------------------------------------------------
// Every class

namespace {

// An empty AName leaves the item's name as constructed; this is how the unnamed instances that
// hold only defaults are made.
template <class T>
T* AddNamed(TKdDsNamedList* AList, const QString& AName = QString()) {
  auto* item = new T;
  if (!AName.isEmpty()) item->SetName(AName);
  AList->Add(item);
  return item;
}

// Appends in call order, so the order of AddMech calls is the order of the view's mechanism list
// and of its dump lines.
template <class T>
T* AddMech(TKdDsView* AView) {
  auto* mech = new T;
  AView->Mechs()->Add(mech);
  return mech;
}

// Also used for the details and master mechanisms, so both ends become exclusive there too; only
// the two column counts differ between calls.
void SetRange(TKdDsMechRange* AMech, int ABottom, int ATop) {
  AMech->SetBottomExclusive(true);
  AMech->SetTopExclusive(true);
  AMech->SetBottomColumnCount(ABottom);
  AMech->SetTopColumnCount(ATop);
}

}  // namespace

void KdViewsTest_FillEveryClass(TKdDsManager& m) {
  TKdDsTable* parent = m.Tables()->AddTable(QStringLiteral("Parent"));
  parent->Columns()->AddColumn(QStringLiteral("ID"), dtInt32);
  parent->Columns()->AddColumn(QStringLiteral("Name"), dtWideString);
  TKdDsTable* child = m.Tables()->AddTable(QStringLiteral("Child"));
  child->Columns()->AddColumn(QStringLiteral("ID"), dtInt32);
  child->Columns()->AddColumn(QStringLiteral("ParentID"), dtInt32);

  // Constraints.
  auto* pk = AddNamed<TKdDsUniqueConstraint>(parent->Constraints(), QStringLiteral("PK_Parent"));
  pk->SetColumnNames(QStringLiteral("ID"));
  pk->SetOptions({soUnique, soPrimary});
  pk->SetRely(false);
  pk->SetCheckTime(ctAtColumnChange);
  pk->SetMessage(QStringLiteral("ID is taken"));
  // Unnamed base-class constraint whose only change is Enforce; its dump line shows the base
  // fields and no class-specific part.
  AddNamed<TKdDsConstraintBase>(parent->Constraints())->SetEnforce(false);
  auto* check = AddNamed<TKdDsCheckConstraint>(parent->Constraints(), QStringLiteral("CK_Name"));
  check->SetExpression(QStringLiteral("Name <> ''"));
  // Unnamed check constraint with no expression, holding the values it was constructed with.
  AddNamed<TKdDsCheckConstraint>(parent->Constraints());

  auto* fk = AddNamed<TKdDsForeignKeyConstraint>(child->Constraints(), QStringLiteral("FK_Child"));
  fk->SetColumnNames(QStringLiteral("ParentID"));
  fk->SetRelatedColumnNames(QStringLiteral("ID"));
  fk->SetRelatedTableName(QStringLiteral("Parent"));
  fk->SetDeleteRule(crRestrict);
  fk->SetInsertRule(crNullify);
  fk->SetUpdateRule(crRestrict);
  fk->SetAcceptRejectRule(arNone);
  fk->SetFieldValueRequired(true);
  fk->SetParentMessage(QStringLiteral("parent row missing"));
  fk->SetEnforce(false);
  AddNamed<TKdDsForeignKeyConstraint>(child->Constraints());
  AddNamed<TKdDsUniqueConstraint>(child->Constraints());
  // Enforce is set on Child's constraint list itself, not on a constraint; the dump prints it in
  // the "constraints of Child" header.
  child->Constraints()->SetEnforce(false);

  // Relations: every reference, the tables only, none.
  auto* full = AddNamed<TKdDsRelation>(m.Relations(), QStringLiteral("RelFull"));
  // RelFull sets every reference: both tables, both key constraints and both column lists.
  // RelTables sets only the tables, and the third relation sets nothing, so its dump shows "-" for
  // each reference.
  full->SetChildTable(child);
  full->SetChildKeyConstraint(fk);
  full->SetChildColumnNames(QStringLiteral("ParentID"));
  full->SetNested(true);
  full->SetParentTable(parent);
  full->SetParentKeyConstraint(pk);
  full->SetParentColumnNames(QStringLiteral("ID"));
  auto* tablesOnly = AddNamed<TKdDsRelation>(m.Relations(), QStringLiteral("RelTables"));
  tablesOnly->SetChildTable(child);
  tablesOnly->SetParentTable(parent);
  AddNamed<TKdDsRelation>(m.Relations());

  // Views: the first names a source view that follows it, and holds every mechanism with set
  // values; the second holds every mechanism with defaults; the third is empty.
  auto* first = AddNamed<TKdDsView>(child->Views(), QStringLiteral("VFirst"));
  // VLast is created here but added to Child's views only after VFirst is filled, so VFirst comes
  // first in the list and names a source view placed after it.
  auto* last = new TKdDsView;
  last->SetName(QStringLiteral("VLast"));
  first->SetActive(true);

  auto* base = AddMech<TKdDsMechBase>(first);
  base->SetActive(true);
  base->SetLocator(true);
  auto* sort = AddMech<TKdDsMechSort>(first);
  sort->SetActive(true);
  sort->SetExpression(QStringLiteral("ParentID * 2"));
  sort->SetColumns(QStringLiteral("ParentID;ID"));
  sort->SetDescendingColumns(QStringLiteral("ID"));
  sort->SetCaseInsensitiveColumns(QStringLiteral("ParentID"));
  sort->SetOptions(
      {soNoCase, soNullFirst, soDescNullLast, soDescending, soUnique, soPrimary, soNoSymbols});
  AddMech<TKdDsMechRowState>(first)->SetRowStates(
      {rsInitializing, rsInserted, rsModified, rsImportingProposed});
  // Range mechanism with a bottom count of 1 and a top count of 2; details below uses 0 and 1, and
  // master uses 2 and 0.
  SetRange(AddMech<TKdDsMechRange>(first), 1, 2);
  auto* distinct = AddMech<TKdDsMechDistinct>(first);
  distinct->SetColumnCount(2);
  distinct->SetActive(true);
  auto* filter = AddMech<TKdDsMechFilter>(first);
  filter->SetExpression(QStringLiteral("ID > 10"));
  filter->SetOptions({ekNoCase, ekPartial});
  AddMech<TKdDsMechError>(first)->SetLocator(true);
  AddMech<TKdDsMechChilds>(first)->SetActive(true);
  AddMech<TKdDsMechParent>(first)->SetLocator(true);
  auto* details = AddMech<TKdDsMechDetails>(first);
  SetRange(details, 0, 1);
  details->SetParentRelation(full);
  details->SetActive(true);
  auto* master = AddMech<TKdDsMechMaster>(first);
  SetRange(master, 2, 0);
  master->SetChildRelation(tablesOnly);
  // Grouping level 2 together with Active and an expression; the unnamed aggregate added next
  // keeps its defaults.
  auto* total = AddNamed<TKdDsAggregate>(first->Aggregates(), QStringLiteral("Total"));
  total->SetActive(true);
  total->SetExpression(QStringLiteral("SUM(ID)"));
  total->SetGroupingLevel(2);
  AddNamed<TKdDsAggregate>(first->Aggregates());

  child->Views()->Add(last);
  // The source is set only after VLast is in Child's view list, so at that moment the source's
  // table and VFirst's table are the same.
  first->SetSourceView(last);
  AddMech<TKdDsMechBase>(last);
  AddMech<TKdDsMechSort>(last);
  AddMech<TKdDsMechRowState>(last);
  AddMech<TKdDsMechRange>(last);
  AddMech<TKdDsMechDistinct>(last);
  AddMech<TKdDsMechFilter>(last);
  AddMech<TKdDsMechError>(last);
  AddMech<TKdDsMechChilds>(last);
  AddMech<TKdDsMechParent>(last);
  AddMech<TKdDsMechDetails>(last);
  AddMech<TKdDsMechMaster>(last);
  // Third view: unnamed, with no mechanisms and no aggregates.
  AddNamed<TKdDsView>(child->Views());
}

// ---------------------------------------------------------------------------------------------
// Dump

namespace {

// Walks the ordinals 0 to Count-1 and keeps the names of those the set contains, so members come
// out in enum order, not in the order they were written. An empty set gives "{}".
template <class E, class S>
QString SetText(TKdSet<E, S> ASet, const TKdEnumTypeInfo& AInfo) {
  QStringList members;
  for (int i = 0; i < AInfo.Count; ++i)
    if (ASet.Contains(E(i))) members << QString::fromLatin1(AInfo.Names[i]);
  return "{" + members.join(',') + "}";
}

QString Enum(const TKdEnumTypeInfo& AInfo, int AValue) { return KdEnum_GetName(AInfo, AValue); }

// A reference by name; "(foreign)" when it leads out of the manager.
QString Ref(const TKdDsTable* ATable, const TKdDsManager& AManager) {
  // A null table prints "-". A table that belongs to another manager prints its name followed by
  // "(foreign)".
  if (!ATable) return QStringLiteral("-");
  return ATable->Name() +
         (ATable->Manager() == &AManager ? QString() : QStringLiteral("(foreign)"));
}
// A constraint has no manager of its own, so its table decides. A constraint with no table is also
// marked "(foreign)".
QString Ref(const TKdDsConstraintBase* AConstraint, const TKdDsManager& AManager) {
  if (!AConstraint) return QStringLiteral("-");
  const TKdDsTable* t = AConstraint->Table();
  return AConstraint->Name() +
         (t && t->Manager() == &AManager ? QString() : QStringLiteral("(foreign)"));
}
QString Ref(const TKdDsRelation* ARelation, const TKdDsManager& AManager) {
  if (!ARelation) return QStringLiteral("-");
  return ARelation->Name() +
         (ARelation->Manager() == &AManager ? QString() : QStringLiteral("(foreign)"));
}

// Each .arg call fills the lowest-numbered placeholder still open. The first call fills %1 and %2,
// and the next ones fill %3, %4 and then %5 and %6. Subclass parts follow the base fields; each
// dynamic_cast is tested on its own.
QString DumpConstraint(const TKdDsConstraintBase& c) {
  QString s = QStringLiteral("  %1 %2 enforce=%3 rely=%4 time=%5 msg=%6")
                  .arg(c.ClassName(), c.Name())
                  .arg(c.Enforce())
                  .arg(c.Rely())
                  .arg(Enum(TypeInfo_TKdDsCheckTime, c.CheckTime()), c.Message());
  if (auto* u = dynamic_cast<const TKdDsUniqueConstraint*>(&c))
    s += QStringLiteral(" cols=%1 opts=%2")
             .arg(u->ColumnNames(), SetText(u->Options(), TypeInfo_TKdSortOption));
  // The seven-argument .arg fills %1 to %7. The two single calls after it fill %8 and then %9.
  if (auto* f = dynamic_cast<const TKdDsForeignKeyConstraint*>(&c))
    s += QStringLiteral(" cols=%1 rcols=%2 rtab=%3 del=%4 ins=%5 upd=%6 ar=%7 req=%8 pmsg=%9")
             .arg(f->ColumnNames(), f->RelatedColumnNames(), f->RelatedTableName(),
                  Enum(TypeInfo_TKdDsConstraintRule, f->DeleteRule()),
                  Enum(TypeInfo_TKdDsConstraintRule, f->InsertRule()),
                  Enum(TypeInfo_TKdDsConstraintRule, f->UpdateRule()),
                  Enum(TypeInfo_TKdDsConstraintARRule, f->AcceptRejectRule()))
             .arg(f->FieldValueRequired())
             .arg(f->ParentMessage());
  if (auto* k = dynamic_cast<const TKdDsCheckConstraint*>(&c))
    s += QStringLiteral(" expr=%1").arg(k->Expression());
  return s;
}

// Indented four spaces so mechanism lines sit under their view's two-space line. Subclass fields
// are appended by the casts that succeed.
QString DumpMech(const TKdDsMechBase& mech, const TKdDsManager& m) {
  QString s = QStringLiteral("    %1 active=%2 locator=%3")
                  .arg(mech.ClassName())
                  .arg(mech.Active())
                  .arg(mech.Locator());
  if (auto* x = dynamic_cast<const TKdDsMechSort*>(&mech))
    s += QStringLiteral(" expr=%1 cols=%2 desc=%3 nocase=%4 opts=%5")
             .arg(x->Expression(), x->Columns(), x->DescendingColumns(),
                  x->CaseInsensitiveColumns(), SetText(x->Options(), TypeInfo_TKdSortOption));
  if (auto* x = dynamic_cast<const TKdDsMechRowState*>(&mech))
    s += QStringLiteral(" states=%1").arg(SetText(x->RowStates(), TypeInfo_TKdDsRowState));
  if (auto* x = dynamic_cast<const TKdDsMechRange*>(&mech))
    s += QStringLiteral(" bex=%1 tex=%2 bcount=%3 tcount=%4")
             .arg(x->BottomExclusive())
             .arg(x->TopExclusive())
             .arg(x->BottomColumnCount())
             .arg(x->TopColumnCount());
  if (auto* x = dynamic_cast<const TKdDsMechDistinct*>(&mech))
    s += QStringLiteral(" count=%1").arg(x->ColumnCount());
  if (auto* x = dynamic_cast<const TKdDsMechFilter*>(&mech))
    s += QStringLiteral(" expr=%1 opts=%2")
             .arg(x->Expression(), SetText(x->Options(), TypeInfo_TKdExpressionOption));
  if (auto* x = dynamic_cast<const TKdDsMechDetails*>(&mech))
    s += " parentrel=" + Ref(x->ParentRelation(), m);
  if (auto* x = dynamic_cast<const TKdDsMechMaster*>(&mech))
    s += " childrel=" + Ref(x->ChildRelation(), m);
  return s;
}

// A view that isn't a TKdDsView gets one line with its class name, name and creator as a number,
// and no mechanisms or aggregates.
QString DumpView(const TKdDsViewBase& v, const TKdDsManager& m) {
  QStringList out;
  auto* view = dynamic_cast<const TKdDsView*>(&v);
  if (!view)
    return QStringLiteral("  %1 %2 creator=%3").arg(v.ClassName(), v.Name()).arg(int(v.Creator()));
  const TKdDsViewBase* source = view->SourceView();
  // The source is marked "(foreign)" when its table differs from this view's table; the manager is
  // not checked here.
  out << QStringLiteral("  View %1 creator=%2 active=%3 source=%4")
             .arg(view->Name())
             .arg(int(view->Creator()))
             .arg(view->Active())
             .arg(!source ? QStringLiteral("-")
                          : source->Name() + (source->Table() == view->Table()
                                                  ? QString()
                                                  : QStringLiteral("(foreign)")));
  // Mechanisms come first in list order, then aggregates, each on its own four-space line.
  for (int i = 0; i < view->Mechs()->Count(); ++i) out << DumpMech(*view->Mechs()->Mech(i), m);
  for (int i = 0; i < view->Aggregates()->Count(); ++i) {
    const TKdDsAggregate* a = view->Aggregates()->Aggregate(i);
    out << QStringLiteral("    Aggregate %1 active=%2 expr=%3 level=%4")
               .arg(a->Name())
               .arg(a->Active())
               .arg(a->Expression())
               .arg(a->GroupingLevel());
  }
  return out.join('\n');
}

}  // namespace

// Goes table by table in list order, with constraints before views, and writes the relations after
// all tables.
QString KdViewsTest_Dump(const TKdDsManager& m) {
  QStringList out{KdDsTest_Dump(m)};
  for (int t = 0; t < m.Tables()->Count(); ++t) {
    const TKdDsTable* table = m.Tables()->Table(t);
    out << QStringLiteral("constraints of %1 enforce=%2")
               .arg(table->Name())
               .arg(table->Constraints()->Enforce());
    for (int i = 0; i < table->Constraints()->Count(); ++i) {
      // An item that isn't a TKdDsConstraintBase prints "not a constraint" instead of being
      // skipped, so the line count still matches the list count.
      auto* c = dynamic_cast<const TKdDsConstraintBase*>(table->Constraints()->Item(i));
      out << (c ? DumpConstraint(*c) : QStringLiteral("  not a constraint"));
    }
    out << QStringLiteral("views of %1").arg(table->Name());
    for (int i = 0; i < table->Views()->Count(); ++i) {
      auto* v = dynamic_cast<const TKdDsViewBase*>(table->Views()->Item(i));
      out << (v ? DumpView(*v, m) : QStringLiteral("  not a view"));
    }
  }
  out << QStringLiteral("relations");
  for (int i = 0; i < m.Relations()->Count(); ++i) {
    auto* r = dynamic_cast<const TKdDsRelation*>(m.Relations()->Item(i));
    if (!r) {
      out << QStringLiteral("  not a relation");
      continue;
    }
    // Each side is printed as table/key constraint/column names, and each reference is checked
    // against m.
    out << QStringLiteral("  %1 child=%2/%3/%4 nested=%5 parent=%6/%7/%8")
               .arg(r->Name(), Ref(r->ChildTable(), m), Ref(r->ChildKeyConstraint(), m),
                    r->ChildColumnNames())
               .arg(r->Nested())
               .arg(Ref(r->ParentTable(), m), Ref(r->ParentKeyConstraint(), m),
                    r->ParentColumnNames());
  }
  return out.join('\n');
}
