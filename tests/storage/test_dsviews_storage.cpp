// Stored constraints, relations, views, view mechanisms and aggregates: what each writes, round
// trips through the storage formats, switching on and resolving names at the end of the
// outermost load, and the errors of a load.
#include <gtest/gtest.h>

#include <functional>

#include "KdDsViewsTestSupport.h"
#include "KdXMLTestSupport.h"

namespace {

// Sits in a manager's relation list, after everything else of the tree, and lets a test look
// at the tree while the load is still going on.
class TKdDsProbe : public TKdDsNamedObject {
  // Makes the probe a registered storage class, so the manager's relation list can save and read
  // it.
  KD_DS_CLASS(TKdDsProbe)
 public:
  TKdDsProbe() : TKdDsNamedObject(QStringLiteral("TKdDsProbe")) {}
  // Runs the base load first, so the hook sees the probe's own properties read while the outer
  // load is still in progress.
  void LoadContents(TKdStorage& AStorage) override {
    TKdDsNamedObject::LoadContents(AStorage);
    if (Hook) Hook();
  }
  // One hook is shared by every probe instance. TearDown clears it so a later test never calls a
  // lambda that captured locals of an earlier one.
  static inline std::function<void()> Hook;
};

// Registers the probe class with the given storage manager.
void RegisterProbe(TKdStorageManager& AManager) { AManager.RegisterClass<TKdDsProbe>(); }

class DsViews : public ::testing::TestWithParam<TKdTestFormat> {
 protected:
  // Adds the probe's registrar under rsOther once for the suite, then obtains the global storage
  // manager, before any test loads a tree that holds a probe.
  static void SetUpTestSuite() {
    KdStorage_AddRegistrar(rsOther, &RegisterProbe);
    GlobalStorageManager();
  }
  void TearDown() override { TKdDsProbe::Hook = nullptr; }

  // Saves and loads in the test's parameter format, so each TEST_P runs once for Binary and once
  // for XML.
  QByteArray Save(TKdStorableObject& AObject) { return KdViewsTest_Save(GetParam(), AObject); }
  void Load(TKdStorableObject& AObject, const QByteArray& ABytes) {
    KdViewsTest_Load(GetParam(), AObject, ABytes);
  }
};

// Returns null if the found object is not a view. The table named by ATable must exist, because
// its result is dereferenced.
TKdDsView* ViewOf(TKdDsManager& m, const char* ATable, const char* AView) {
  return dynamic_cast<TKdDsView*>(m.Tables()->FindTable(ATable)->Views()->FindObject(AView));
}

// Looks up a constraint by name in the named table, cast to T; the result is null if the object is
// not a T.
template <class T>
T* ConstraintOf(TKdDsManager& m, const char* ATable, const char* AName) {
  return dynamic_cast<T*>(m.Tables()->FindTable(ATable)->Constraints()->FindObject(AName));
}

// Returns null if there is no relation by that name or the object found is not a relation.
TKdDsRelation* RelationOf(TKdDsManager& m, const char* AName) {
  return dynamic_cast<TKdDsRelation*>(m.Relations()->FindObject(AName));
}

// Converts UTF-8 literals into a QStringList, the form KdDsTest_Record returns.
QStringList Lines(std::initializer_list<const char*> ALines) {
  QStringList out;
  for (const char* l : ALines) out << QString::fromUtf8(l);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// What is written

TEST(DsViewsWritten, EveryClassWritesItsPropertiesInOrderAndOnlyWhenNotDefault) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  TKdDsView* first = ViewOf(m, "Child", "VFirst");
  // What labels a failure, Object is the item whose text record is checked, and Expected is that
  // record line by line.
  struct TCase {
    const char* What;
    TKdStorableObject* Object;
    QStringList Expected;
  };
  const TCase cases[] = {
      {"unique constraint (options soUnique and soPrimary)",
       ConstraintOf<TKdDsUniqueConstraint>(m, "Parent", "PK_Parent"),
       Lines({"[UniqueConstraint]", "  Name='PK_Parent'", "  Rely=False",
              "  CheckTime=ctAtColumnChange", "  Message='ID is taken'", "  ColumnNames='ID'",
              "  Unique=True", "  Primary=True"})},
      {"constraint base, not enforced", m.Tables()->FindTable("Parent")->Constraints()->Item(1),
       Lines({"[ConstraintBase]", "  Enforce=False"})},
      {"check constraint", ConstraintOf<TKdDsCheckConstraint>(m, "Parent", "CK_Name"),
       Lines({"[CheckConstraint]", "  Name='CK_Name'", "  Expression='Name <> '''"})},
      {"foreign key", ConstraintOf<TKdDsForeignKeyConstraint>(m, "Child", "FK_Child"),
       Lines({"[ForeignKeyConstraint]", "  Name='FK_Child'", "  Enforce=False",
              "  ColumnNames='ParentID'", "  RelatedColumnNames='ID'",
              "  RelatedTableName='Parent'", "  DeleteRule=crRestrict", "  InsertRule=crNullify",
              "  UpdateRule=crRestrict", "  AcceptRejectRule=arNone", "  FieldValueRequired=True",
              "  ParentMessage='parent row missing'"})},
      {"foreign key with every rule crCascade and arCascade",
       m.Tables()->FindTable("Child")->Constraints()->Item(1), Lines({"[ForeignKeyConstraint]"})},
      {"relation", RelationOf(m, "RelFull"),
       Lines({"[Relation]", "  Name='RelFull'", "  ChildTable='Child'",
              "  ChildKeyConstraint='FK_Child'", "  ChildColumnNames='ParentID'", "  Nested=True",
              "  ParentTable='Parent'", "  ParentKeyConstraint='PK_Parent'",
              "  ParentColumnNames='ID'"})},
      {"relation without key constraints", RelationOf(m, "RelTables"),
       Lines(
           {"[Relation]", "  Name='RelTables'", "  ChildTable='Child'", "  ParentTable='Parent'"})},
      {"relation without references", m.Relations()->Item(2), Lines({"[Relation]"})},
      {"view with every mechanism", first,
       Lines({"[View]",
              "  Name='VFirst'",
              "  Active=True",
              "  SourceView='VLast'",
              "  [ViewMechList]",
              "    [MechBase]",
              "      Active=True",
              "      Locator=True",
              "    [MechSort]",
              "      Active=True",
              "      Expression='ParentID * 2'",
              "      Columns='ParentID;ID'",
              "      DescendingColumns='ID'",
              "      CaseInsensitiveColumns='ParentID'",
              "      NoCase=True",
              "      NullFirst=True",
              "      DescNullLast=True",
              "      Descending=True",
              "      Unique=True",
              "      Primary=True",
              "      NoSymbols=True",
              "    [MechRowState]",
              "      Initializing=True",
              "      Inserted=True",
              "      Modified=True",
              "      ImportingProposed=True",
              "    [MechRange]",
              "      BottomExclusive=True",
              "      TopExclusive=True",
              "      BottomColumnCount=1",
              "      TopColumnCount=2",
              "    [MechDistinct]",
              "      Active=True",
              "      ColumnCount=2",
              "    [MechFilter]",
              "      Expression='ID > 10'",
              "      NoCase=True",
              "      Partial=True",
              "    [MechError]",
              "      Locator=True",
              "    [MechChilds]",
              "      Active=True",
              "    [MechParent]",
              "      Locator=True",
              "    [MechDetails]",
              "      Active=True",
              "      BottomExclusive=True",
              "      TopExclusive=True",
              "      BottomColumnCount=0",
              "      TopColumnCount=1",
              "      ParentRelation='RelFull'",
              "    [MechMaster]",
              "      BottomExclusive=True",
              "      TopExclusive=True",
              "      BottomColumnCount=2",
              "      TopColumnCount=0",
              "      ChildRelation='RelTables'",
              "  [AggregateList]",
              "    [Aggregate]",
              "      Name='Total'",
              "      Active=True",
              "      Expression='SUM(ID)'",
              "      GroupingLevel=2",
              "    [Aggregate]"})},
      {"view whose mechanisms keep their defaults (range counts -1 included)",
       ViewOf(m, "Child", "VLast"),
       Lines({"[View]", "  Name='VLast'", "  [ViewMechList]", "    [MechBase]", "    [MechSort]",
              "    [MechRowState]", "    [MechRange]", "    [MechDistinct]", "    [MechFilter]",
              "    [MechError]", "    [MechChilds]", "    [MechParent]", "    [MechDetails]",
              "    [MechMaster]", "  [AggregateList]"})},
      {"view with its class-derived name", m.Tables()->FindTable("Child")->Views()->Item(2),
       Lines({"[View]", "  [ViewMechList]", "  [AggregateList]"})},
  };
  // SCOPED_TRACE labels every failure with the case. ASSERT_NE ends the whole test on a lookup
  // that found nothing, before the record is dereferenced.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_NE(c.Object, nullptr);
    EXPECT_EQ(KdDsTest_Record(*c.Object), c.Expected);
  }
}

// Only user views are stored. Views created with vcDataSet or vcSystem are left out of the list's
// record.
TEST(DsViewsWritten, ViewListStoresOnlyTheUsersViews) {
  TKdDsTable t;
  auto* mine = new TKdDsView;
  mine->SetName("Mine");
  t.Views()->Add(mine);
  auto* made = new TKdDsView;
  made->SetName("ForAnIndex");
  made->SetCreator(vcDataSet);
  t.Views()->Add(made);
  auto* system = new TKdDsView;
  system->SetCreator(vcSystem);
  t.Views()->Add(system);
  // The list writes only "Mine", with its empty mechanism and aggregate lists.
  EXPECT_EQ(KdDsTest_Record(*t.Views()), Lines({"[ViewList]", "  [View]", "    Name='Mine'",
                                                "    [ViewMechList]", "    [AggregateList]"}));
}

TEST(DsViewsWritten, MechDistinctIsRegisteredAfterMechFilter) {
  // Registers the data-set classes before the registry is searched.
  KdDsManager_RegisterClasses();
  TKdStorageManager* reg = GlobalStorageManager();
  // IndexOfClass takes the stored class name.
  const int filter = reg->IndexOfClass("MechFilter");
  ASSERT_GE(filter, 0);
  EXPECT_EQ(reg->IndexOfClass("MechDistinct"), filter + 1);
  // ClassEntry holds the C++ class name, here for the entry right after MechFilter.
  EXPECT_EQ(reg->ClassEntry(filter + 1).ClassName, "TKdDsMechDistinct");
  // MechError follows MechDistinct, so the three classes are registered consecutively.
  EXPECT_EQ(reg->IndexOfClass("MechError"), filter + 2);
}

// ---------------------------------------------------------------------------------------------
// Round trips

TEST_P(DsViews, EveryClassRoundTripsToAnEqualTree) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  // One tree with every class, saved in the test's format.
  const QByteArray file = Save(m);

  TKdDsManager loaded;
  Load(loaded, file);
  const QString dump = KdViewsTest_Dump(loaded);
  // Both dumps must match.
  EXPECT_EQ(dump, KdViewsTest_Dump(m));
  EXPECT_FALSE(dump.contains("(foreign)"));
  // Saving the loaded tree reproduces the file exactly.
  EXPECT_EQ(Save(loaded), file);

  // The references point at the loaded objects.
  TKdDsRelation* full = RelationOf(loaded, "RelFull");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->ChildTable(), loaded.Tables()->FindTable("Child"));
  EXPECT_EQ(full->ParentKeyConstraint(),
            ConstraintOf<TKdDsConstraintBase>(loaded, "Parent", "PK_Parent"));
  TKdDsView* first = ViewOf(loaded, "Child", "VFirst");
  EXPECT_EQ(first->SourceView(), ViewOf(loaded, "Child", "VLast"));
  // Mechanism index 9 is MechDetails, following the list order Base, Sort, RowState, Range,
  // Distinct, Filter, Error, Childs, Parent, Details, Master.
  auto* details = dynamic_cast<TKdDsMechDetails*>(first->Mechs()->Mech(9));
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->ParentRelation(), full);
  // The mechanism's View is the view that owns it.
  EXPECT_EQ(details->View(), first);
}

TEST_P(DsViews, RelationWithoutKeyConstraintsComesBackWithout) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  TKdDsManager loaded;
  Load(loaded, Save(m));
  TKdDsRelation* r = RelationOf(loaded, "RelTables");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ChildTable(), loaded.Tables()->FindTable("Child"));
  // RelTables stores only its tables, so both key constraints stay null and the child column names
  // stay empty after the load.
  EXPECT_EQ(r->ChildKeyConstraint(), nullptr);
  EXPECT_EQ(r->ParentKeyConstraint(), nullptr);
  EXPECT_EQ(r->ChildColumnNames(), "");
}

TEST_P(DsViews, ConstraintEnforcementFollowsTheFileOnceTheTreeIsRead) {
  TKdDsManager m;
  TKdDsTable* t = m.Tables()->AddTable("T");
  auto* stored = new TKdDsCheckConstraint;
  stored->SetName("Off");
  stored->SetEnforce(false);
  t->Constraints()->Add(stored);
  auto* unstated = new TKdDsCheckConstraint;  // enforced: stores no "Enforce"
  unstated->SetName("On");
  t->Constraints()->Add(unstated);
  EXPECT_EQ(KdDsTest_Record(*unstated), Lines({"[CheckConstraint]", "  Name='On'"}));

  TKdDsManager loaded;
  Load(loaded, Save(m));
  // "Off" stored Enforce=False. "On" stored nothing and ends enforced.
  EXPECT_FALSE(ConstraintOf<TKdDsConstraintBase>(loaded, "T", "Off")->Enforce());
  EXPECT_TRUE(ConstraintOf<TKdDsConstraintBase>(loaded, "T", "On")->Enforce());

  // Merged over existing constraints, the file's values win both ways.
  TKdDsManager existing;
  TKdDsTable* et = existing.Tables()->AddTable("T");
  auto* off = new TKdDsCheckConstraint;
  off->SetName("Off");
  et->Constraints()->Add(off);
  auto* on = new TKdDsCheckConstraint;
  on->SetName("On");
  on->SetEnforce(false);
  et->Constraints()->Add(on);
  // Merged by name, so the count stays 2. Off is switched off from the file. On, which stored no
  // Enforce, is switched on: an absent Enforce means enforced, not that the current value is kept.
  Load(existing, Save(m));
  EXPECT_EQ(et->Constraints()->Count(), 2);
  EXPECT_FALSE(off->Enforce());
  EXPECT_TRUE(on->Enforce());
}

// Everything that a load switches on, and every reference it resolves, waits for the end of the
// outermost load: nothing is on while the tree is still being read.
TEST_P(DsViews, SwitchingOnAndReferencesWaitForTheEndOfTheLoad) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  // Added last to the relation list, so its hook runs after the rest of the tree is read but
  // before the load ends.
  m.Relations()->Add(new TKdDsProbe);
  const QByteArray file = Save(m);

  TKdDsManager loaded;
  QStringList during;
  // Records anything already switched on or resolved. "tree not read" is recorded if the view or
  // relation cannot be found yet.
  TKdDsProbe::Hook = [&] {
    TKdDsView* first = ViewOf(loaded, "Child", "VFirst");
    TKdDsRelation* full = RelationOf(loaded, "RelFull");
    if (!first || !full) {
      during << "tree not read";
      return;
    }
    if (first->Active()) during << "view on";
    if (first->SourceView()) during << "source view set";
    for (int i = 0; i < first->Mechs()->Count(); ++i)
      if (first->Mechs()->Mech(i)->Active()) during << "mechanism " + QString::number(i) + " on";
    if (first->Aggregates()->Aggregate(0)->Active()) during << "aggregate on";
    if (ConstraintOf<TKdDsConstraintBase>(loaded, "Parent", "PK_Parent")->Enforce())
      during << "constraint on";
    if (full->ChildTable() || full->ParentKeyConstraint()) during << "relation resolved";
    // Mechanism 9 is the MechDetails of VFirst.
    if (dynamic_cast<TKdDsMechDetails*>(first->Mechs()->Mech(9))->ParentRelation())
      during << "details resolved";
  };
  Load(loaded, file);
  // An empty list means nothing was switched on or resolved while the load was still running.
  EXPECT_EQ(during, QStringList());

  TKdDsView* first = ViewOf(loaded, "Child", "VFirst");
  EXPECT_TRUE(first->Active());
  // Mechanisms 0 and 1 (Base and Sort) stored Active=True. Mechanism 2 (RowState) did not, so it
  // stays off.
  EXPECT_TRUE(first->Mechs()->Mech(0)->Active());
  EXPECT_TRUE(first->Mechs()->Mech(1)->Active());
  EXPECT_FALSE(first->Mechs()->Mech(2)->Active());
  EXPECT_TRUE(first->Aggregates()->Aggregate(0)->Active());
  EXPECT_TRUE(ConstraintOf<TKdDsConstraintBase>(loaded, "Parent", "PK_Parent")->Enforce());
  EXPECT_NE(RelationOf(loaded, "RelFull")->ChildTable(), nullptr);
}

// A mechanism or view read on its own is the outermost object: switched on when its own load ends.
TEST_P(DsViews, ObjectsReadOnTheirOwnAreSwitchedOnAtTheirEnd) {
  TKdDsMechSort sort;
  sort.SetActive(true);
  sort.SetColumns("A");
  TKdDsMechSort sortLoaded;
  // A lone mechanism is the outermost object, so its stored Active is applied when its own load
  // ends.
  Load(sortLoaded, Save(sort));
  EXPECT_TRUE(sortLoaded.Active());
  EXPECT_EQ(sortLoaded.Columns(), "A");

  TKdDsAggregate aggregate;
  aggregate.SetActive(true);
  TKdDsAggregate aggregateLoaded;
  // Set to 4 before the load. The file stores no GroupingLevel, so the load resets it to the
  // default 0 instead of keeping 4.
  aggregateLoaded.SetGroupingLevel(4);
  Load(aggregateLoaded, Save(aggregate));
  EXPECT_TRUE(aggregateLoaded.Active());
  EXPECT_EQ(aggregateLoaded.GroupingLevel(), 0);  // absent: the default

  // Loading an inactive object over an active one switches it off.
  TKdDsView off;
  TKdDsView on;
  on.SetActive(true);
  // The inactive view stores no Active, yet the load switches the active view off.
  Load(on, Save(off));
  EXPECT_FALSE(on.Active());
}

// ---------------------------------------------------------------------------------------------
// Missing references

TEST_P(DsViews, MissingReferencedObjectFailsAtTheEndOfTheOutermostLoad) {
  struct TCase {
    const char* What;
    // Points a reference at something the saved tree will not hold; returns its name.
    std::function<QString(TKdDsManager& m, TKdDsManager& elsewhere)> Break;
  };
  const TCase cases[] = {
      {"child table",
       [](TKdDsManager& m, TKdDsManager& elsewhere) {
         // The table belongs to another manager, so the saved name "Ghost" is not found in the
         // loaded tree.
         RelationOf(m, "RelTables")->SetChildTable(elsewhere.Tables()->AddTable("Ghost"));
         return QStringLiteral("Ghost");
       }},
      {"parent key constraint",
       [](TKdDsManager& m, TKdDsManager& elsewhere) {
         // Taken out of its table after the relation was bound to it.
         TKdDsConstraintList* list = m.Tables()->FindTable("Parent")->Constraints();
         // The key is moved into a table of the other manager. The relation still points at it,
         // but the saved Parent table no longer holds PK_Parent.
         TKdDsObject* pk = list->Extract(list->IndexOfName("PK_Parent"));
         elsewhere.Tables()->AddTable("Keeper")->Constraints()->Add(pk);
         return QStringLiteral("PK_Parent");
       }},
      {"details relation",
       [](TKdDsManager& m, TKdDsManager& elsewhere) {
         auto* r = new TKdDsRelation;
         r->SetName("RelGhost");
         elsewhere.Relations()->Add(r);
         // Mechanism 9 of VFirst is MechDetails; it is pointed at a relation that exists only in
         // the other manager.
         dynamic_cast<TKdDsMechDetails*>(ViewOf(m, "Child", "VFirst")->Mechs()->Mech(9))
             ->SetParentRelation(r);
         return QStringLiteral("RelGhost");
       }},
      {"master relation",
       [](TKdDsManager& m, TKdDsManager& elsewhere) {
         auto* r = new TKdDsRelation;
         r->SetName("RelGone");
         elsewhere.Relations()->Add(r);
         // Mechanism 10 of VLast is MechMaster.
         dynamic_cast<TKdDsMechMaster*>(ViewOf(m, "Child", "VLast")->Mechs()->Mech(10))
             ->SetChildRelation(r);
         return QStringLiteral("RelGone");
       }},
      {"source view",
       [](TKdDsManager& m, TKdDsManager& elsewhere) {
         auto* v = new TKdDsView;
         v->SetName("VGone");
         elsewhere.Tables()->AddTable("Other")->Views()->Add(v);
         // The source view lives in another manager's table, so its name is missing from the saved
         // Child views.
         ViewOf(m, "Child", "VLast")->SetSourceView(v);
         return QStringLiteral("VGone");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Declared before m, so elsewhere outlives m, whose objects refer into it.
    TKdDsManager elsewhere;
    TKdDsManager m;
    KdViewsTest_FillEveryClass(m);
    const QString missing = c.Break(m, elsewhere);
    const QByteArray file = Save(m);

    TKdDsManager loaded;
    // The load throws only once the outermost load ends, naming the one missing object.
    EXPECT_EQ(KdViewsTest_ErrorOf([&] { Load(loaded, file); }),
              QStringLiteral("[KxData][Ds]-2. Object [%1] is not found").arg(missing));
    // The whole tree was read first, and the other references were still resolved.
    EXPECT_EQ(loaded.Relations()->Count(), 3);
    EXPECT_EQ(RelationOf(loaded, "RelFull")->ParentTable(), loaded.Tables()->FindTable("Parent"));
    EXPECT_TRUE(ViewOf(loaded, "Child", "VFirst")->Active());
  }
}

TEST_P(DsViews, ReferencesOutsideAManagerAreNotFound) {
  // A relation read on its own has no manager to find its tables in.
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  TKdDsRelation alone;
  // The relation is the outermost object here and has no manager to find "Child" in, so the load
  // fails.
  EXPECT_EQ(KdViewsTest_ErrorOf([&] { Load(alone, Save(*RelationOf(m, "RelFull"))); }),
            "[KxData][Ds]-2. Object [Child] is not found");
  EXPECT_EQ(alone.ChildTable(), nullptr);
  // The other stored properties were still applied despite the failed reference.
  EXPECT_EQ(alone.ChildColumnNames(), "ParentID");  // the rest was still carried out
  EXPECT_TRUE(alone.Nested());
  // A view outside a view list cannot find its source view.
  TKdDsView view;
  // A view outside any view list cannot find its source view "VLast".
  EXPECT_EQ(KdViewsTest_ErrorOf([&] { Load(view, Save(*ViewOf(m, "Child", "VFirst"))); }),
            "[KxData][Ds]-2. Object [VLast] is not found");
}

// Runs every DsViews test in both formats. The test names carry the format name from
// KdViewsTest_FormatName.
INSTANTIATE_TEST_SUITE_P(Formats, DsViews,
                         ::testing::Values(TKdTestFormat::Binary, TKdTestFormat::XML),
                         [](const auto& param_info) {
                           return std::string(KdViewsTest_FormatName(param_info.param));
                         });

// ---------------------------------------------------------------------------------------------
// The objects themselves

TEST(DsViewsModel, ReferencesTurnUnsetWhenTheirObjectIsFreed) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  TKdDsRelation* full = RelationOf(m, "RelFull");
  TKdDsView* first = ViewOf(m, "Child", "VFirst");
  auto* details = dynamic_cast<TKdDsMechDetails*>(first->Mechs()->Mech(9));

  // Deleting Parent unsets the relation's ParentTable and its ParentKeyConstraint, which lived in
  // that table. ChildTable is untouched.
  m.Tables()->Delete(m.Tables()->IndexOfName("Parent"));
  EXPECT_EQ(full->ParentTable(), nullptr);
  EXPECT_EQ(full->ParentKeyConstraint(), nullptr);
  EXPECT_NE(full->ChildTable(), nullptr);
  TKdDsViewList* views = m.Tables()->FindTable("Child")->Views();
  // Deleting VLast unsets VFirst's SourceView.
  views->Delete(views->IndexOfName("VLast"));
  EXPECT_EQ(first->SourceView(), nullptr);
  // Deleting the relation unsets the details mechanism's ParentRelation.
  m.Relations()->Delete(m.Relations()->IndexOf(full));
  EXPECT_EQ(details->ParentRelation(), nullptr);

  // What is left saves and loads.
  TKdDsManager loaded;
  // The tree with unset references still saves and loads to an equal dump.
  KdDsTest_LoadBin(loaded, KdDsTest_SaveBin(m));
  EXPECT_EQ(KdViewsTest_Dump(loaded), KdViewsTest_Dump(m));
}

TEST(DsViewsModel, KeyConstraintsBelongToTheirSidesTable) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  TKdDsRelation* r = RelationOf(m, "RelTables");
  auto* pk = ConstraintOf<TKdDsConstraintBase>(m, "Parent", "PK_Parent");
  auto* fk = ConstraintOf<TKdDsConstraintBase>(m, "Child", "FK_Child");
  // A key constraint must belong to its side's table: PK_Parent is in Parent, so it cannot be the
  // child key, and FK_Child cannot be the parent key.
  EXPECT_THROW(r->SetChildKeyConstraint(pk), std::invalid_argument);
  EXPECT_THROW(r->SetParentKeyConstraint(fk), std::invalid_argument);
  r->SetParentKeyConstraint(pk);
  EXPECT_EQ(r->ParentKeyConstraint(), pk);
  // Another parent table drops the key of the old one.
  r->SetParentTable(m.Tables()->FindTable("Child"));
  // Changing the parent table clears a parent key that belonged to the old table.
  EXPECT_EQ(r->ParentKeyConstraint(), nullptr);
  r->SetChildKeyConstraint(nullptr);
  // Clearing a key does not move or detach the constraint from its table.
  EXPECT_EQ(pk->Table(), m.Tables()->FindTable("Parent"));
}

// ---------------------------------------------------------------------------------------------
// Damaged files (binary)

TEST(DsViewsDamaged, ForeignItemsAndUnknownValuesStopTheLoad) {
  struct TCase {
    const char* What;
    QByteArray File;
    std::function<std::unique_ptr<TKdStorableObject>()> Target;
    const char* Error;
  };
  const TCase cases[] = {
      {"an aggregate among the mechanisms",
       TKdDsBinExpect().Begin("ViewMechList").Begin("Aggregate").End().End().Bytes(),
       [] { return std::make_unique<TKdDsViewMechList>(); },
       "[KxData][Std]-712. Cannot read [Aggregate] object"},
      {"a mechanism among the aggregates",
       TKdDsBinExpect().Begin("AggregateList").Begin("MechSort").End().End().Bytes(),
       [] { return std::make_unique<TKdDsAggregateList>(); },
       "[KxData][Std]-712. Cannot read [MechSort] object"},
      {"an unknown check time",
       TKdDsBinExpect().Begin("ConstraintBase").Enum("CheckTime", "ctNever").End().Bytes(),
       [] { return std::make_unique<TKdDsConstraintBase>(); },
       "[KxData][Std]-711. Cannot read [CheckTime] property"},
      {"a rule ordinal out of range (stream version 2)",
       TKdDsBinExpect(2).Begin("ForeignKeyConstraint").Int("UpdateRule", 3).End().Bytes(),
       [] { return std::make_unique<TKdDsForeignKeyConstraint>(); },
       "[KxData][Std]-711. Cannot read [UpdateRule] property"},
      {"an unregistered mechanism",
       TKdDsBinExpect().Begin("ViewMechList").Begin("MechGuess").End().End().Bytes(),
       [] { return std::make_unique<TKdDsViewMechList>(); },
       "[KxData][Std]-715. Class [MechGuess] is not registered"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets a fresh target, so no state carries over from an earlier case.
    std::unique_ptr<TKdStorableObject> target = c.Target();
    EXPECT_EQ(KdViewsTest_ErrorOf([&] { KdDsTest_LoadBin(*target, c.File); }), c.Error);
  }
}

TEST(DsViewsDamaged, MechDistinctInAFileLoads) {
  // A view whose only mechanism is a MechDistinct with Active and ColumnCount stored.
  const QByteArray file = TKdDsBinExpect()
                              .Begin("View")
                              .Begin("ViewMechList")
                              .Begin("MechDistinct")
                              .Bool("Active", true)
                              .Int("ColumnCount", 3)
                              .End()
                              .End()
                              .Begin("AggregateList")
                              .End()
                              .End()
                              .Bytes();
  TKdDsView view;
  KdDsTest_LoadBin(view, file);
  ASSERT_EQ(view.Mechs()->Count(), 1);
  auto* distinct = dynamic_cast<TKdDsMechDistinct*>(view.Mechs()->Mech(0));
  ASSERT_NE(distinct, nullptr);
  EXPECT_EQ(distinct->ColumnCount(), 3);
  EXPECT_TRUE(distinct->Active());
  // Saving the loaded view reproduces the file exactly.
  EXPECT_EQ(KdDsTest_SaveBin(view), file);
}

// ---------------------------------------------------------------------------------------------
// The XML form

TEST(DsViewsXML, ElementsAndAttributesWithEnumerationNamesLessTheirPrefix) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  // Saves the object as XML and keeps only the body for comparison.
  auto body = [](TKdStorableObject* AObject) {
    return QString::fromUtf8(KdXMLTest_Body(KdViewsTest_Save(TKdTestFormat::XML, *AObject)));
  };
  // Enumeration values lose their prefix in XML, e.g. ctAtColumnChange becomes "AtColumnChange"
  // and crRestrict becomes "Restrict".
  EXPECT_EQ(body(ConstraintOf<TKdDsConstraintBase>(m, "Parent", "PK_Parent")),
            "<UniqueConstraint Name=\"PK_Parent\" Rely=\"False\" CheckTime=\"AtColumnChange\" "
            "Message=\"ID is taken\" ColumnNames=\"ID\" Unique=\"True\" Primary=\"True\"/>");
  EXPECT_EQ(body(ConstraintOf<TKdDsConstraintBase>(m, "Child", "FK_Child")),
            "<ForeignKeyConstraint Name=\"FK_Child\" Enforce=\"False\" ColumnNames=\"ParentID\" "
            "RelatedColumnNames=\"ID\" RelatedTableName=\"Parent\" DeleteRule=\"Restrict\" "
            "InsertRule=\"Nullify\" UpdateRule=\"Restrict\" AcceptRejectRule=\"None\" "
            "FieldValueRequired=\"True\" ParentMessage=\"parent row missing\"/>");
  EXPECT_EQ(body(RelationOf(m, "RelTables")),
            "<Relation Name=\"RelTables\" ChildTable=\"Child\" ParentTable=\"Parent\"/>");

  TKdDsView view;
  view.SetName("V");
  view.SetActive(true);
  auto* states = new TKdDsMechRowState;
  states->SetActive(true);
  // Each row state in the set becomes its own attribute, named without its prefix:
  // rsImportingCurent gives ImportingCurent.
  states->SetRowStates({rsInserted, rsImportingCurent});
  view.Mechs()->Add(states);
  auto* details = new TKdDsMechDetails;
  // Only the bottom count is changed, so TopColumnCount keeps its default and is not written.
  details->SetBottomColumnCount(1);
  details->SetParentRelation(RelationOf(m, "RelFull"));
  view.Mechs()->Add(details);
  // A mechanism with every property at its default writes an empty element.
  view.Mechs()->Add(new TKdDsMechRange);
  auto* total = new TKdDsAggregate;
  total->SetName("Total");
  total->SetExpression("SUM(ID)");
  view.Aggregates()->Add(total);
  EXPECT_EQ(body(&view),
            "<View Name=\"V\" Active=\"True\"><ViewMechList>"
            "<MechRowState Active=\"True\" Inserted=\"True\" ImportingCurent=\"True\"/>"
            "<MechDetails BottomColumnCount=\"1\" ParentRelation=\"RelFull\"/>"
            "<MechRange/>"
            "</ViewMechList><AggregateList><Aggregate Name=\"Total\" "
            "Expression=\"SUM(ID)\"/></AggregateList></View>");
}

// A file read in one format and written in the other keeps its tree.
TEST(DsViewsXML, BinaryAndXMLCarryTheSameTree) {
  TKdDsManager m;
  KdViewsTest_FillEveryClass(m);
  const QString expected = KdViewsTest_Dump(m);

  TKdDsManager fromBinary;
  // Binary first, then XML, then binary again; the dump must survive each step.
  KdViewsTest_Load(TKdTestFormat::Binary, fromBinary, KdViewsTest_Save(TKdTestFormat::Binary, m));
  TKdDsManager viaXML;
  KdViewsTest_Load(TKdTestFormat::XML, viaXML, KdViewsTest_Save(TKdTestFormat::XML, fromBinary));
  EXPECT_EQ(KdViewsTest_Dump(viaXML), expected);
  TKdDsManager backToBinary;
  KdViewsTest_Load(TKdTestFormat::Binary, backToBinary,
                   KdViewsTest_Save(TKdTestFormat::Binary, viaXML));
  EXPECT_EQ(KdViewsTest_Dump(backToBinary), expected);
  // After the full trip the binary file equals the one written straight from the original tree.
  EXPECT_EQ(KdViewsTest_Save(TKdTestFormat::Binary, backToBinary),
            KdViewsTest_Save(TKdTestFormat::Binary, m));
}
