// The registration order is fixed by stages at the global manager's first use, whatever order
// the registrars were handed over in. Its own program: the manager must not exist yet.
#include <gtest/gtest.h>

#include "KdStorageTestSupport.h"

namespace {

QStringList g_Order;

class TFakeXMLStorage : public TKdBinStorage {
 public:
  using TKdBinStorage::TKdBinStorage;
  static bool AcceptsExtension(const QString& AExt) {
    return KdStd_SameText(AExt, QStringLiteral(".XML"));
  }
  static TKdStorageFormat StorageFormat() { return sfXML; }
};

void RegisterDataModel(TKdStorageManager& M) {
  g_Order << "datamodel";
  M.RegisterClass<TTestItem>();
  M.RegisterClassAlias("Exception",
                       KdClassOf<TTestItem>());  // never found: the error class came first
}
void RegisterXML(TKdStorageManager& M) {
  g_Order << "xml";
  M.RegisterStorage<TFakeXMLStorage>();
}
void RegisterLate(TKdStorageManager& M) { g_Order << "late"; }

}  // namespace

TEST(StorageRegistry, StagesFixTheOrderAtFirstUse) {
  KdStorage_AddRegistrar(rsDataModel, &RegisterDataModel);
  KdStorage_AddRegistrar(rsXMLStorage, &RegisterXML);
  KdStorage_AddRegistrar(rsXMLStorage, &RegisterXML);  // again: ignored
  EXPECT_TRUE(g_Order.isEmpty());

  TKdStorageManager* manager = GlobalStorageManager();
  EXPECT_EQ(g_Order, (QStringList{"xml", "datamodel"}));
  ASSERT_EQ(manager->StorageCount(), 2);
  EXPECT_EQ(manager->StorageClass(0).StorageFormat(), sfXML);
  EXPECT_EQ(manager->StorageClass(1).StorageFormat(), sfBinary);
  EXPECT_EQ(manager->ClassEntry(0).StreamingName, "Exception");
  EXPECT_EQ(manager->ClassEntry(0).ClassName, "EKdException");
  EXPECT_EQ(manager->ClassEntry(1).StreamingName, "DBEngineException");
  EXPECT_EQ(manager->ClassEntry(2).StreamingName, "Item");
  EXPECT_EQ(manager->ClassEntry(manager->IndexOfClass("exception")).ClassName, "EKdException");
  EXPECT_EQ(GlobalStorageManager(), manager);

  // Added later: runs at once.
  KdStorage_AddRegistrar(rsXMLStorage, &RegisterLate);
  EXPECT_EQ(g_Order, (QStringList{"xml", "datamodel", "late"}));
}
