#pragma once
// The XML storage: the object tree as an XML document. Objects are elements named by their
// streaming names, properties are attributes of their object's element in the order written,
// row values are attributes named by their column, and values of binary and long-text columns
// are child elements holding one CDATA section of upper-case hexadecimal digits.
//
// The document is written as
//   <?xml version="1.0" encoding="utf-8"?>\r\n<Manager ...><TableList>...</Manager>
// with no whitespace between elements. Reading accepts whitespace (and any other text) between
// elements and compares element names without regard to ASCII case; attribute names compare
// exactly. XML keeps no stream version: the storage always writes and reads as version 7.
#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

#include <pugixml.hpp>

#include "uKdStdStorage.h"

// A document that cannot be parsed, or a text that XML 1.0 cannot carry (a save then fails
// instead of writing a file that could not be read back).
class EKdXMLError : public std::runtime_error {
 public:
  explicit EKdXMLError(const QString& AMessage);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

// The read position: the element being read and its last child read completely.
class TKdXMLStorageBmk : public TKdStorageBookmark {
 public:
  TKdXMLStorageBmk(pugi::xml_node AChild, pugi::xml_node ACurrent, int ADepth)
      : FCurrentChildElement(AChild), FCurrentElement(ACurrent), FDepth(ADepth) {}
  pugi::xml_node FCurrentChildElement;
  pugi::xml_node FCurrentElement;
  int FDepth;
};

class TKdXMLStorage : public TKdStorage {
 public:
  // ".XML", ASCII case ignored.
  static bool AcceptsExtension(const QString& AExt);
  static TKdStorageFormat StorageFormat() { return sfXML; }

  explicit TKdXMLStorage(const TKdResourceOptions* AResOpts);
  ~TKdXMLStorage() override;

  // Reading parses the whole stream from its current position (EKdXMLError when the parser
  // rejects it); writing builds the document that Close writes.
  void Open(const QString& AFileName, QIODevice* AStream, TKdStorageMode AMode) override;
  void Close() override;
  bool IsObjectEnd(const QString& AObjectName) override;
  bool ReadBoolean(const QString& APropName, bool ADefValue) override;
  TDateTime ReadDate(const QString& APropName, TDateTime ADefValue) override;
  double ReadFloat(const QString& APropName, double ADefValue) override;
  qint32 ReadInteger(const QString& APropName, qint32 ADefValue) override;
  quint32 ReadLongWord(const QString& APropName, quint32 ADefValue) override;
  qint64 ReadInt64(const QString& APropName, qint64 ADefValue) override;
  QString ReadObjectBegin(const QString& AObjectName) override;
  void ReadObjectEnd(const QString& AObjectName) override;
  QByteArray ReadAnsiString(const QString& APropName, const QByteArray& ADefValue) override;
  QString ReadWideString(const QString& APropName, const QString& ADefValue) override;
  bool ReadValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                 const void*& ABuff, quint32& ALen) override;
  int ReadEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo, int ADefValue) override;
  bool TestObject(const QString& AObjectName) override;
  bool TestProperty(const QString& APropName) override;
  void WriteBoolean(const QString& APropName, bool AValue, bool ADefValue) override;
  void WriteDate(const QString& APropName, TDateTime AValue, TDateTime ADefValue) override;
  void WriteFloat(const QString& APropName, double AValue, double ADefValue) override;
  void WriteInteger(const QString& APropName, qint32 AValue, qint32 ADefValue) override;
  void WriteLongWord(const QString& APropName, quint32 AValue, quint32 ADefValue) override;
  void WriteInt64(const QString& APropName, qint64 AValue, qint64 ADefValue) override;
  void WriteObjectBegin(const QString& AObjectName) override;
  void WriteObjectEnd(const QString& AObjectName) override;
  void WriteAnsiString(const QString& APropName, const QByteArray& AValue,
                       const QByteArray& ADefValue) override;
  void WriteWideString(const QString& APropName, const QString& AValue,
                       const QString& ADefValue) override;
  void WriteValue(const QString& APropName, quint16 APropIndex, TKdDataType ADataType,
                  const void* ABuff, quint32 ALen) override;
  void WriteEnum(const QString& APropName, const TKdEnumTypeInfo& ATypeInfo, int AValue,
                 int ADefValue) override;
  std::unique_ptr<TKdStorageBookmark> GetBookmark() override;
  void SetBookmark(const TKdStorageBookmark& AValue) override;

  // A character is kept where XML allows it ("A"-"Z", "a"-"z", "_", ":" and, after the first
  // character, "0"-"9", "-", "."), otherwise it becomes "_0x", four upper-case hexadecimal digits
  // of its UTF-16 code and "_". "_" is always kept, also before "0x" and four hexadecimal digits,
  // as the files of this format do.
  static QString EscapeXMLName(const QString& AName);
  // Every "_0x" or "_0X" with four hexadecimal digits and "_" becomes the character of that code.
  static QString UnescapeXMLName(const QString& AName);

  // The document being written or read (for inspection).
  const pugi::xml_document* Document() const { return FParser.get(); }

 private:
  struct TImpl;

  pugi::xml_node CurrentElement() const;
  pugi::xml_node AppendElement(const QString& AName);
  pugi::xml_node NextElement() const;
  const QByteArray& EscapedName(const QString& AName);
  bool ElementIs(pugi::xml_node AElement, const QString& AName) const;
  // Sets (or replaces) an attribute of CurrentElement.
  void SetAttributeText(const QString& APropName, const char* AText);
  void SetAttributeText(const QString& APropName, const QString& AText);
  // An integer property in decimal, unless it equals its default.
  template <class T>
  void WriteDecimal(const QString& APropName, T AValue, T ADefValue);
  // The attribute's text; 711 when CurrentElement has no such attribute.
  const char* GetAttributeText(const QString& APropName);
  // The attribute, or an empty one.
  pugi::xml_attribute FindAttribute(const QString& APropName);
  void WriteRawData(const void* ABuffer, qsizetype ASize);
  // The last CDATA section of CurrentElement as bytes in the work buffer (713 when there is
  // none or it is not pairs of hexadecimal digits).
  qsizetype ReadRawData();
  void ReleaseDocument();
  void SaveDocument();

  std::unique_ptr<pugi::xml_document> FParser;
  pugi::xml_node FCurrentElement;
  pugi::xml_node FCurrentChildElement;
  int FDepth = 0;
  QByteArray FSource;  // the parsed text (parsed in place)
  std::unique_ptr<TImpl> FImpl;
};

// Registers the XML storage ahead of the binary one (the framework's XML stage). Any program
// that uses the XML storage has it registered before main; calling it again does nothing.
void KdXMLStorage_Register();

// The attribute text of a floating value: rounded to 18 significant digits, "." as decimal
// separator, trailing zeros dropped; fixed notation for 1E-5 <= |value| < 1E18, else scientific
// ("1E20", "1.5E-7"); "NAN", "INF", "-INF".
QString KdXML_FloatText(long double AValue);
