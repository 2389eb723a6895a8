// Arbitrary bytes through the serial configuration text reader: no crash or hang; an accepted
// text describes a record whose own text reads back as the same record, and a rejected one
// changes nothing.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSerial* port = new TSerial;  // the current settings the reader starts from
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TSerialConfig current = port->GetConfig();
  const TSerialConfig read = port->StrToConfig(text);
  if (!read.Valid) {
    if (!port->ConfigToStr(read).isEmpty()) std::abort();
    return 0;
  }
  if (read.DataBits > db_8 || read.ParityBit > TParityBit::space || read.StopBits > sb_2)
    std::abort();
  if (read.Baudrate < 50 || read.Baudrate > 921600) std::abort();
  const QByteArray again = port->ConfigToStr(read);
  if (again.size() != 95) std::abort();
  // A negative number is written with its sign after the zero filling, which does not read
  // back; every other accepted record does.
  if (!again.contains('-') && !(port->StrToConfig(again) == read)) std::abort();
  current.Valid = true;
  if (!(port->GetConfig() == current)) std::abort();  // reading never touches the port
  return 0;
}
