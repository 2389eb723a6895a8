#pragma once
// Helpers for the XML storage tests: saving into bytes and reading bytes back.
#include <QBuffer>
#include <QByteArray>
#include <functional>

#include "uKdXMLStorage.h"

inline const QByteArray KdXMLTest_Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Everything one XML save into memory writes.
inline QByteArray KdXMLTest_Save(const std::function<void(TKdStorage&)>& ABody,
                                 const TKdResourceOptions* AOptions = nullptr) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  TKdXMLStorage storage(AOptions);
  storage.Open(QString(), &buffer, smWrite);
  ABody(storage);
  storage.Close();
  return data;
}

// The document without its declaration.
inline QByteArray KdXMLTest_Body(const QByteArray& AData) {
  return AData.startsWith(KdXMLTest_Declaration) ? AData.mid(KdXMLTest_Declaration.size()) : AData;
}

// An XML storage reading a document from memory (the declaration is added when missing).
struct TKdXMLTestReader {
  explicit TKdXMLTestReader(const QByteArray& AData)
      : FData(AData.startsWith("<?xml") ? AData : KdXMLTest_Declaration + AData),
        FBuffer(&FData),
        FStorage(nullptr) {
    FBuffer.open(QIODevice::ReadOnly);
    FStorage.Open(QString(), &FBuffer, smRead);
  }
  TKdXMLStorage* operator->() { return &FStorage; }
  TKdXMLStorage& operator*() { return FStorage; }
  QByteArray FData;
  QBuffer FBuffer;
  TKdXMLStorage FStorage;
};
