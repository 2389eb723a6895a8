#pragma once
// Small storable classes and helpers for the storage tests.
#include <QBuffer>
#include <QByteArray>
#include <functional>
#include <memory>

#include "uKdStdStorage.h"

// "Item" with a name and a value; its contents fail on demand.
class TTestItem : public TKdStorableObject {
 public:
  QString ClassPrefix() const override { return QStringLiteral("TTest"); }
  void SaveContents(TKdStorage& S) override {
    S.WriteString(QStringLiteral("Name"), FName, QString());
    S.WriteInteger(QStringLiteral("Value"), FValue, 0);
    if (FFailSave) throw std::runtime_error("save failed");
  }
  void LoadContents(TKdStorage& S) override {
    FName = S.ReadString(QStringLiteral("Name"), QString());
    FValue = S.ReadInteger(QStringLiteral("Value"), 0);
  }
  QString FName;
  qint32 FValue = 0;
  bool FFailSave = false;
};

// "Group": a list of any registered objects, read until its end.
class TTestGroup : public TKdStorableObject {
 public:
  QString ClassPrefix() const override { return QStringLiteral("TTest"); }
  void SaveContents(TKdStorage& S) override {
    S.WriteString(QStringLiteral("Caption"), FCaption, QString());
    for (auto& item : FItems) S.SaveObject(*item);
  }
  void LoadContents(TKdStorage& S) override {
    FCaption = S.ReadString(QStringLiteral("Caption"), QString());
    while (!S.IsObjectEnd(StreamingName(&S))) FItems.push_back(S.LoadObject());
  }
  QString FCaption;
  std::vector<std::unique_ptr<TKdObject>> FItems;
};

inline void KdTest_RegisterClasses(TKdStorageManager& M) {
  M.RegisterClass<TTestItem>();
  M.RegisterClass<TTestGroup>();
}

// Registers the test classes in the global manager (once).
inline void KdTest_UseClasses() {
  KdStorage_AddRegistrar(rsOther, &KdTest_RegisterClasses);
  GlobalStorageManager();
}

// Everything one binary save into memory writes.
inline QByteArray KdTest_SaveBin(const std::function<void(TKdStorage&)>& ABody, int AVersion = -1) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  TKdResourceOptions options;
  options.SetStoreVersion(AVersion);
  TKdBinStorage storage(&options);
  storage.Open(QString(), &buffer, smWrite);
  ABody(storage);
  storage.Close();
  return data;
}

// A binary storage reading bytes from memory.
struct TKdTestReader {
  explicit TKdTestReader(const QByteArray& AData)
      : FData(AData), FBuffer(&FData), FStorage(nullptr) {
    FBuffer.open(QIODevice::ReadOnly);
    FStorage.Open(QString(), &FBuffer, smRead);
  }
  TKdBinStorage* operator->() { return &FStorage; }
  TKdBinStorage& operator*() { return FStorage; }
  QByteArray FData;
  QBuffer FBuffer;
  TKdBinStorage FStorage;
};

// Runs AAction and returns the EKdException message it raised (empty when none).
inline QString KdTest_ErrorOf(const std::function<void()>& AAction, int* ACode = nullptr) {
  try {
    AAction();
  } catch (const EKdException& e) {
    if (ACode) *ACode = e.KdCode();
    return e.Message();
  } catch (const EKdConvertError& e) {
    if (ACode) *ACode = 0;
    return e.Message();
  }
  return QString();
}

// UTF-16LE bytes of a text.
inline QByteArray KdTest_Utf16(const QString& AText) {
  return QByteArray(reinterpret_cast<const char*>(AText.utf16()), AText.size() * 2);
}
