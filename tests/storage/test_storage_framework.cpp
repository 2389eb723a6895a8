// The storage framework: errors, storage choice, file-name resolution, class registry, object
// framing and deferred actions.
#include <gtest/gtest.h>

#include "KdStorageTestSupport.h"

namespace {

// Stands in for the XML storage in a manager of its own.
class TFakeXMLStorage : public TKdBinStorage {
 public:
  using TKdBinStorage::TKdBinStorage;
  // The manager offers each file extension to the registered storage classes; this one takes
  // ".XML" in any letter case, dot included, which is why "data.Xml" and "/d/data.xml" come out as
  // "xml" below.
  static bool AcceptsExtension(const QString& AExt) {
    return KdStd_SameText(AExt, QStringLiteral(".XML"));
  }
  // Reporting sfXML lets an explicit sfXML request choose this class whatever the extension, as
  // "data.dat" with sfXML shows.
  static TKdStorageFormat StorageFormat() { return sfXML; }
};

// The fake is tested first because it derives from TKdBinStorage: the binary cast alone would also
// succeed for it and label it "bin". A null storage gets "?", since dynamic_cast of a null pointer
// yields null.
QString StorageKind(const std::unique_ptr<TKdStorage>& AStorage) {
  if (dynamic_cast<TFakeXMLStorage*>(AStorage.get())) return QStringLiteral("xml");
  if (dynamic_cast<TKdBinStorage*>(AStorage.get())) return QStringLiteral("bin");
  return QStringLiteral("?");
}

}  // namespace

// Each case raises its code through KdStd_RaiseError with the listed arguments and checks the full
// message and the code carried by the exception, which KdTest_ErrorOf hands back through its
// pointer argument. Every message starts "[KxData][Std]-<code>. " and fills each "%s" in order;
// 717 puts its third argument after "\r\n".
TEST(StdError, MessagesOfEveryCode) {
  const struct {
    int code;
    QStringList args;
    const char* message;
  } cases[] = {
      {710, {}, "[KxData][Std]-710. Invalid binary storage"},
      {711, {"Name"}, "[KxData][Std]-711. Cannot read [Name] property"},
      {712, {"<unknown>"}, "[KxData][Std]-712. Cannot read [<unknown>] object"},
      {713, {"Y"}, "[KxData][Std]-713. Cannot read RAW data of [Y] object"},
      {714, {}, "[KxData][Std]-714. Dictionary overflow"},
      {715, {"Gadget"}, "[KxData][Std]-715. Class [Gadget] is not registered"},
      {716, {".txt"}, "[KxData][Std]-716. Unknown storage format [.txt]"},
      {717,
       {"/a/x.dat", "/b/x.BAK", "Permission denied"},
       "[KxData][Std]-717. Cannot move file [/a/x.dat] to [/b/x.BAK].\r\nPermission denied"},
      // Too few arguments: the text stays unfilled.
      {711, {}, "[KxData][Std]-711. Cannot read [%s] property"},
      {717, {"a", "b"}, "[KxData][Std]-717. Cannot move file [%s] to [%s].\r\n%s"},
  };
  for (const auto& c : cases) {
    int code = 0;
    const QString message = KdTest_ErrorOf([&] { KdStd_RaiseError(c.code, c.args); }, &code);
    EXPECT_EQ(message, QString::fromUtf8(c.message));
    EXPECT_EQ(code, c.code);
  }
  // Create takes the unit and code for the prefix, so "Ds" and 1 give "[KxData][Ds]-1. ", and
  // fills "%s" from the list; what() yields the same text as Message().
  const EKdException ds =
      EKdException::Create("Ds", 1, "Name [%s] is duplicated in the list", {"Y"});
  EXPECT_EQ(ds.Message(), "[KxData][Ds]-1. Name [Y] is duplicated in the list");
  EXPECT_STREQ(ds.what(), "[KxData][Ds]-1. Name [Y] is duplicated in the list");
}

// The cases trace the choice. An explicit sfBinary or sfXML overrides the extension. With sfAuto a
// known extension decides. A name without one takes DefaultStoreExt, so ".xml" gives "xml". An
// unknown or empty extension falls back to the options' default format, binary. Only the last path
// part's extension counts, so "dir.xml/data" is binary. Null options behave like the defaults
// here.
TEST(StorageManager, GetStorageByExtensionAndFormat) {
  TKdStorageManager manager;
  manager.RegisterStorage<TFakeXMLStorage>();
  manager.RegisterStorage<TKdBinStorage>();
  TKdResourceOptions binary;  // the defaults: binary
  TKdResourceOptions withExt;
  withExt.SetDefaultStoreExt(".xml");
  const struct {
    const char* name;
    TKdStorageFormat format;
    const TKdResourceOptions* options;
    const char* kind;
  } cases[] = {
      {"data.DAT", sfAuto, &binary, "bin"},
      {"data.dat", sfAuto, &binary, "bin"},
      {"run.kdb", sfAuto, &binary, "bin"},
      {"run.Bin", sfAuto, &binary, "bin"},
      {"data.Xml", sfAuto, &binary, "xml"},
      {"/d/data.xml", sfAuto, &binary, "xml"},
      {"data.txt", sfAuto, &binary, "bin"},
      {"data", sfAuto, &binary, "bin"},
      {"export.xml", sfBinary, &binary, "bin"},
      {"data.dat", sfXML, &binary, "xml"},
      {"data", sfAuto, &withExt, "xml"},
      {"dir.xml/data", sfAuto, &binary, "bin"},
      {"", sfAuto, &binary, "bin"},
      {"data.xml", sfAuto, nullptr, "xml"},
      {"data", sfAuto, nullptr, "bin"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StorageKind(manager.GetStorage(c.name, c.format, c.options)), c.kind) << c.name;
}

// Setting DefaultStoreFormat to sfAuto removes the binary fallback: an extension no storage
// accepts raises 716 naming it (".txt"), and a name without extension names an empty one.
TEST(StorageManager, GetStorageFailsWith716) {
  TKdStorageManager manager;
  manager.RegisterStorage<TFakeXMLStorage>();
  manager.RegisterStorage<TKdBinStorage>();
  TKdResourceOptions autoFormat;
  autoFormat.SetDefaultStoreFormat(sfAuto);
  EXPECT_EQ(KdTest_ErrorOf([&] { manager.GetStorage("data.txt", sfAuto, &autoFormat); }),
            "[KxData][Std]-716. Unknown storage format [.txt]");
  EXPECT_EQ(KdTest_ErrorOf([&] { manager.GetStorage("data", sfAuto, &autoFormat); }),
            "[KxData][Std]-716. Unknown storage format []");
  // With only the binary storage registered, no class reports sfXML, so the explicit request fails
  // with 716 and an empty text even though ".dat" with sfAuto picks binary in the other manager.
  TKdStorageManager binaryOnly;
  binaryOnly.RegisterStorage<TKdBinStorage>();
  EXPECT_EQ(KdTest_ErrorOf([&] { binaryOnly.GetStorage("data.dat", sfXML, nullptr); }),
            "[KxData][Std]-716. Unknown storage format []");
}

// The global manager comes with the binary storage and the two error classes; "exception" finds
// "Exception" because registry lookups ignore case.
TEST(StorageManager, GlobalManagerHasTheBinaryStorage) {
  auto storage = GlobalStorageManager()->GetStorage("data.dat", sfAuto, nullptr);
  EXPECT_NE(dynamic_cast<TKdBinStorage*>(storage.get()), nullptr);
  EXPECT_GE(GlobalStorageManager()->IndexOfClass("exception"), 0);
  EXPECT_GE(GlobalStorageManager()->IndexOfClass("DBEngineException"), 0);
}

// Pins the defaults the other tests rely on: nothing persistent, no backup, binary format, ".BAK"
// as the backup extension and all three store items.
TEST(ResourceOptions, DefaultsOfTheRecordedDataTable) {
  TKdResourceOptions o;
  EXPECT_EQ(o.PersistentFileName(), "");
  EXPECT_FALSE(o.Persistent());
  EXPECT_FALSE(o.Backup());
  EXPECT_EQ(o.BackupFolder(), "");
  EXPECT_EQ(o.BackupExt(), ".BAK");
  EXPECT_EQ(o.StoreVersion(), -1);
  EXPECT_EQ(o.StoreItems(), (TKdStoreItems{siData, siDelta, siMeta}));
  EXPECT_EQ(o.DefaultStoreFormat(), sfBinary);
  EXPECT_EQ(o.DefaultStoreExt(), "");
  EXPECT_EQ(o.DefaultStoreFolder(), "");
  EXPECT_FALSE(o.SilentMode());
}

// A name without extension gains DefaultStoreExt if one is set, else ".KDB" for sfBinary and
// ".XML" for sfXML or sfAuto; a dot inside a folder name ("/data.d") is not an extension.
// DefaultStoreFolder goes before bare file names only, with one separator even if the folder ends
// in "/", so "sub/run.dat" keeps its relative path. An empty name falls back to
// PersistentFileName, and both empty give "". "$(NAME)" expands from the environment in names and
// folders alike, while an unset variable stays as written.
TEST(ResourceOptions, ResolveFileName) {
  // This changes the process environment, so the variable stays set for the rest of this test
  // program.
  qputenv("KDTEST_DIR", "/var/kd");
  const struct {
    const char* name;
    const char* persistent;
    const char* folder;
    const char* ext;
    TKdStorageFormat format;
    const char* expected;
  } cases[] = {
      {"/data/run", "", "", "", sfBinary, "/data/run.KDB"},
      {"run.dat", "", "", "", sfBinary, "run.dat"},
      {"/data/run", "", "", "", sfAuto, "/data/run.XML"},
      {"/data/run", "", "", "", sfXML, "/data/run.XML"},
      {"/data/run", "", "", ".dat", sfBinary, "/data/run.dat"},
      {"/data.d/run", "", "", "", sfBinary, "/data.d/run.KDB"},
      {"run.dat", "", "/store", "", sfBinary, "/store/run.dat"},
      {"run.dat", "", "/store/", "", sfBinary, "/store/run.dat"},
      {"sub/run.dat", "", "/store", "", sfBinary, "sub/run.dat"},
      {"", "/p/ZpxReader_1920x1080.dat", "", "", sfBinary, "/p/ZpxReader_1920x1080.dat"},
      {"", "", "", "", sfBinary, ""},
      {"$(KDTEST_DIR)/run", "", "", "", sfBinary, "/var/kd/run.KDB"},
      {"run", "", "$(KDTEST_DIR)", "", sfBinary, "/var/kd/run.KDB"},
      {"$(KDTEST_UNSET)/run.dat", "", "", "", sfBinary, "$(KDTEST_UNSET)/run.dat"},
  };
  for (const auto& c : cases) {
    TKdResourceOptions o;
    o.SetPersistentFileName(c.persistent);
    o.SetDefaultStoreFolder(c.folder);
    o.SetDefaultStoreExt(c.ext);
    o.SetDefaultStoreFormat(c.format);
    EXPECT_EQ(o.ResolveFileName(c.name), c.expected) << c.name;
  }
}

// StreamingName cuts as many leading characters as the class prefix is long: TTestItem drops five
// to give "Item", and both local classes below, which keep the default prefix, drop three.
TEST(StorableObject, StreamingNameDropsThePrefixLength) {
  TTestItem item;
  EXPECT_EQ(item.ClassName(), "TTestItem");
  EXPECT_EQ(item.StreamingName(nullptr), "Item");
  class TADThing : public TKdStorableObject {};
  EXPECT_EQ(TADThing().StreamingName(nullptr), "Thing");
  // The prefix is not compared, only its length counts.
  class XYZThing : public TKdStorableObject {};
  EXPECT_EQ(XYZThing().StreamingName(nullptr), "Thing");
}

// Lookups ignore case and return the first entry with the name: "ITEM" is stored as a third entry,
// as ClassCount shows, yet "item" still finds TTestItem at index 0. An alias entry records its
// target's class name, here TTestGroup.
TEST(StorageManager, RegistryLookupIgnoresCaseAndFirstEntryWins) {
  TKdStorageManager manager;
  manager.RegisterClass<TTestItem>();
  manager.RegisterClassAlias("Gadget", KdClassOf<TTestGroup>());
  manager.RegisterClassAlias("ITEM", KdClassOf<TTestGroup>());
  EXPECT_EQ(manager.IndexOfClass("item"), 0);
  EXPECT_EQ(manager.ClassEntry(0).ClassName, "TTestItem");
  EXPECT_EQ(manager.IndexOfClass("gadget"), 1);
  EXPECT_EQ(manager.ClassEntry(1).ClassName, "TTestGroup");
  EXPECT_EQ(manager.IndexOfClass("Nothing"), -1);
  EXPECT_EQ(manager.ClassCount(), 3);
}

// A group of three items and a nested group is saved and then loaded into a fresh group. Each
// child is rebuilt from the streaming name in the data, so the fourth comes back as a TTestGroup
// although the list holds base-class pointers.
TEST(StorableObject, LoadObjectAndSaveObjectUseTheRegistry) {
  KdTest_UseClasses();
  TTestGroup group;
  group.FCaption = "G";
  for (int i = 1; i <= 3; ++i) {
    auto item = std::make_unique<TTestItem>();
    item->FName = QStringLiteral("I%1").arg(i);
    item->FValue = i;
    group.FItems.push_back(std::move(item));
  }
  group.FItems.push_back(std::make_unique<TTestGroup>());
  const QByteArray data = KdTest_SaveBin([&](TKdStorage& s) { group.SaveToStorage(s); });

  TKdTestReader r(data);
  TTestGroup loaded;
  loaded.LoadFromStorage(*r);
  ASSERT_EQ(loaded.FItems.size(), 4u);
  EXPECT_EQ(loaded.FCaption, "G");
  for (int i = 0; i < 3; ++i) {
    auto* item = dynamic_cast<TTestItem*>(loaded.FItems[i].get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->FName, QStringLiteral("I%1").arg(i + 1));
    EXPECT_EQ(item->FValue, i + 1);
  }
  EXPECT_NE(dynamic_cast<TTestGroup*>(loaded.FItems[3].get()), nullptr);
}

TEST(StorableObject, UnregisteredNamesFailWith715) {
  KdTest_UseClasses();
  // A registered-looking object of an unknown name, then a known one after it.
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("Gizmo");
    s.WriteObjectEnd("Gizmo");
    s.WriteObjectBegin("Item");
    s.WriteObjectEnd("Item");
  });
  TKdTestReader r(data);
  EXPECT_EQ(KdTest_ErrorOf([&] { r->LoadObject(); }),
            "[KxData][Std]-715. Class [Gizmo] is not registered");
  // The object end was consumed: the next object reads.
  EXPECT_NE(r->LoadObject(), nullptr);

  // With the prefix "TTest" this class streams as "Unknown", a name absent from the registry, so
  // SaveObject raises 715 naming that streaming name.
  class TTestUnknown : public TKdStorableObject {
    QString ClassPrefix() const override { return "TTest"; }
  };
  TTestUnknown unknown;
  EXPECT_EQ(KdTest_ErrorOf([&] { KdTest_SaveBin([&](TKdStorage& s) { s.SaveObject(unknown); }); }),
            "[KxData][Std]-715. Class [Unknown] is not registered");
  // A non-storable object is looked up by its class name.
  EKdException error(3, "x");
  // Here the message carries the full class name EKdException, with nothing cut off.
  EXPECT_EQ(KdTest_ErrorOf([&] { KdTest_SaveBin([&](TKdStorage& s) { s.SaveObject(error); }); }),
            "[KxData][Std]-715. Class [EKdException] is not registered");
}

// Uses the global registry's loaders. "Exception" rebuilds an EKdException with KdCode and Message
// read from its properties. "DBEngineException", written without properties, yields an
// EKdDBEngineException with code 0 and an empty message.
TEST(StorableObject, ErrorClassesLoadWithTheirLoaders) {
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("Exception");
    s.WriteInteger("KdCode", 712, 0);
    s.WriteString("Message", "[KxData][Std]-712. Cannot read [Row] object", "");
    s.WriteObjectEnd("Exception");
    s.WriteObjectBegin("DBEngineException");
    s.WriteObjectEnd("DBEngineException");
  });
  TKdTestReader r(data);
  auto first = r->LoadObject();
  auto* e = dynamic_cast<EKdException*>(first.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->KdCode(), 712);
  EXPECT_EQ(e->Message(), "[KxData][Std]-712. Cannot read [Row] object");
  auto second = r->LoadObject();
  auto* db = dynamic_cast<EKdDBEngineException*>(second.get());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->KdCode(), 0);
  EXPECT_EQ(db->Message(), "");
}

TEST(StorableObject, ObjectEndIsWrittenWhenContentsFail) {
  KdTest_UseClasses();
  TTestItem item;
  item.FValue = 5;
  // FFailSave makes the item's contents throw; the bytes checked below show Value had been written
  // first.
  item.FFailSave = true;
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  TKdBinStorage storage(nullptr);
  storage.Open(QString(), &buffer, smWrite);
  // The exception passes through SaveToStorage only after the end byte is written, so the partial
  // data still closes the object it opened.
  EXPECT_THROW(item.SaveToStorage(storage), std::runtime_error);
  storage.Close();
  // Begin "Item" (index 0), "Value" (index 1) = 5, end.
  EXPECT_EQ(data.mid(12, 9), QByteArray::fromHex("ff00"
                                                 "0100"
                                                 "05000000"
                                                 "fe"));
}

namespace {

// An object whose contents record a deferred action and may hold a nested object of its kind.
class TTestDeferrer : public TKdStorableObject {
 public:
  // The prefix "TTest" makes this class stream as "Deferrer", the name its action checks with
  // IsObjectEnd.
  QString ClassPrefix() const override { return QStringLiteral("TTest"); }
  // Children are saved inside this object's frame, so each later tag in a chain ends up one
  // nesting level deeper.
  void SaveContents(TKdStorage& S) override {
    S.WriteString("Tag", FTag, "");
    for (auto& child : FChildren) child->SaveToStorage(S);
  }
  // The action is registered before the children load, yet the actions run only after the
  // outermost contents finish, in registration order with the outermost first. The lambda holds
  // this node and the storage by reference, so both must outlive that run.
  void LoadContents(TKdStorage& S) override {
    FTag = S.ReadString("Tag", "");
    S.DeferAction("Tag", FTag, [this, &S](const QString&, const QString& v) {
      // Whether the outermost object's end is still to be read.
      FLog->append("action:" + v + (S.IsObjectEnd("Deferrer") ? "|before-end" : ""));
      // A value starting with "fail" makes the action itself throw, which the error tests use.
      if (v.startsWith("fail")) throw EKdException(1, "action " + v);
    });
    // Loads into children already present instead of creating them, so the loading tree must be
    // built by Deferrers from the same tags as the saved one.
    for (auto& child : FChildren) child->LoadFromStorage(S);
    // Logged after the children, so contents entries appear innermost first.
    FLog->append("contents:" + FTag);
    // Throws only after the children have loaded and registered their actions.
    if (FTag == "broken") throw EKdException(2, "contents");
  }
  QString FTag;
  std::vector<std::unique_ptr<TTestDeferrer>> FChildren;
  QStringList* FLog = nullptr;
};

// Builds a chain, not a fan. The first tag goes to the root, and each later tag becomes the only
// child of the node before it, so {"a", "b", "c"} gives a holding b holding c.
std::unique_ptr<TTestDeferrer> Deferrers(const QStringList& ATags, QStringList* ALog) {
  auto root = std::make_unique<TTestDeferrer>();
  TTestDeferrer* last = nullptr;
  for (const QString& tag : ATags) {
    // The root already exists, so a node is created only from the second tag on; for the first tag
    // node stays null.
    auto node = last ? std::make_unique<TTestDeferrer>() : nullptr;
    TTestDeferrer* current = last ? node.get() : root.get();
    current->FTag = tag;
    current->FLog = ALog;
    // current was taken from node before this move, so it stays valid after ownership passes to
    // the parent.
    if (last) last->FChildren.push_back(std::move(node));
    last = current;
  }
  return root;
}

}  // namespace

// With tags a, b, c the contents finish innermost first (c, b, a). The three actions then run in
// registration order a, b, c, each once, and each sees the root's end still unread.
TEST(DeferredActions, RunOnceAfterTheOutermostContentsBeforeItsEnd) {
  QStringList log;
  const QStringList tags{"a", "b", "c"};
  const QByteArray data =
      KdTest_SaveBin([&](TKdStorage& s) { Deferrers(tags, &log)->SaveToStorage(s); });
  TKdTestReader r(data);
  Deferrers(tags, &log)->LoadFromStorage(*r);
  EXPECT_EQ(log, (QStringList{"contents:c", "contents:b", "contents:a", "action:a|before-end",
                              "action:b|before-end", "action:c|before-end"}));
}

// DeferAction drops a call with an empty name, an empty value or an empty action; of the four
// calls only the last is kept, giving the log "pv".
TEST(DeferredActions, IgnoredWithoutNameValueOrAction) {
  QStringList log;
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("Item");
    s.WriteObjectEnd("Item");
  });
  TKdTestReader r(data);
  class TTestRecorder : public TTestItem {
   public:
    void LoadContents(TKdStorage& S) override {
      auto action = [this](const QString& p, const QString& v) { FLog->append(p + v); };
      S.DeferAction("", "v", action);
      S.DeferAction("p", "", action);
      S.DeferAction("p", "v", {});
      S.DeferAction("p", "v", action);
    }
    QString StreamingName(const TKdStorage*) const override { return "Item"; }
    QStringList* FLog;
  } recorder;
  recorder.FLog = &log;
  recorder.LoadFromStorage(*r);
  EXPECT_EQ(log, QStringList{"pv"});
}

// With tags broken, fail1 and ok, the root's contents throw code 2 after all three actions are
// registered. Every action still runs, the fail1 action throws too, and the reported error is the
// contents' one.
TEST(DeferredActions, FirstErrorIsReportedAndEveryActionRuns) {
  QStringList log;
  // The outermost contents fail after the nested objects recorded a failing action.
  const QStringList broken{"broken", "fail1", "ok"};
  const QByteArray data =
      KdTest_SaveBin([&](TKdStorage& s) { Deferrers(broken, &log)->SaveToStorage(s); });
  {
    TKdTestReader r(data);
    log.clear();
    int code = 0;
    KdTest_ErrorOf([&] { Deferrers(broken, &log)->LoadFromStorage(*r); }, &code);
    EXPECT_EQ(code, 2);  // the contents' error, not the action's
    EXPECT_EQ(log, (QStringList{"contents:ok", "contents:fail1", "contents:broken",
                                "action:broken|before-end", "action:fail1|before-end",
                                "action:ok|before-end"}));
  }
  // Now the contents succeed and two actions throw: the first error, "action fail1", is reported,
  // and the fail2 action still runs.
  const QStringList failing{"a", "fail1", "fail2"};
  const QByteArray data2 =
      KdTest_SaveBin([&](TKdStorage& s) { Deferrers(failing, &log)->SaveToStorage(s); });
  TKdTestReader r(data2);
  log.clear();
  EXPECT_EQ(KdTest_ErrorOf([&] { Deferrers(failing, &log)->LoadFromStorage(*r); }), "action fail1");
  // mid(3) skips the three contents entries logged before the actions.
  EXPECT_EQ(log.mid(3), (QStringList{"action:a|before-end", "action:fail1|before-end",
                                     "action:fail2|before-end"}));
}

// The item registers an action that captures itself and then throws. LoadObject frees the failed
// item, and its action is dropped rather than run on the freed object. The group's action,
// registered earlier, still runs, and the item's error reaches the caller.
TEST(DeferredActions, ActionsOfAnObjectThatFailedToLoadAreDropped) {
  KdTest_UseClasses();
  class TTestDeferringItem : public TTestItem {
   public:
    void LoadContents(TKdStorage& S) override {
      TTestItem::LoadContents(S);
      // Captures the object that LoadObject then frees for its failure.
      S.DeferAction("Name", FName, [this](const QString&, const QString& v) { FName = v + "!"; });
      if (FValue < 0) throw EKdException(3, "bad value");
    }
  };
  // Members of a local class cannot capture this test's locals, so the group's action reaches the
  // list through a static pointer.
  static QStringList* log;
  QStringList ran;
  log = &ran;
  TKdStorageManager& manager = *GlobalStorageManager();
  // The global manager outlives this test, so the alias is added only if an earlier run has not
  // added it already.
  if (manager.IndexOfClass("DeferringItem") < 0)
    manager.RegisterClassAlias("DeferringItem", {[]() -> std::unique_ptr<TKdStorableObject> {
                                 return std::make_unique<TTestDeferringItem>();
                               }});
  const QByteArray data = KdTest_SaveBin([](TKdStorage& s) {
    s.WriteObjectBegin("Group");
    s.WriteObjectBegin("DeferringItem");
    s.WriteString("Name", "bad", "");
    s.WriteInteger("Value", -1, 0);
    s.WriteObjectEnd("DeferringItem");
    s.WriteObjectEnd("Group");
  });
  class TTestLoggingGroup : public TTestGroup {
   public:
    QString StreamingName(const TKdStorage*) const override { return "Group"; }
    void LoadContents(TKdStorage& S) override {
      // Registered before the base contents load the failing item, so it is already pending when
      // the item fails.
      S.DeferAction("Group", "g", [](const QString& p, const QString&) { log->append(p); });
      TTestGroup::LoadContents(S);
    }
  } group;
  TKdTestReader r(data);
  EXPECT_EQ(KdTest_ErrorOf([&] { group.LoadFromStorage(*r); }), "bad value");
  EXPECT_EQ(ran, QStringList{"Group"});  // the group's own action still ran
}

// Without options every store item counts as stored; with options only those in StoreItems count,
// here siData alone.
TEST(Storage, IsStoredFollowsStoreItems) {
  TKdBinStorage none(nullptr);
  EXPECT_TRUE(none.IsStored(siMeta));
  TKdResourceOptions o;
  o.SetStoreItems({siData});
  TKdBinStorage some(&o);
  EXPECT_TRUE(some.IsStored(siData));
  EXPECT_FALSE(some.IsStored(siDelta));
  EXPECT_FALSE(some.IsStored(siMeta));
}
