#pragma once
// What the receive path needs of a serial port: the bytes waiting and a read. The serial port
// component is plugged in through a small adapter.
#include <QtGlobal>

class TKxRxPort {
 public:
  virtual ~TKxRxPort() = default;
  // Bytes waiting in the input queue; 0 when the port is closed.
  virtual int BufRec() = 0;
  // Reads up to BufSize bytes into Buf and returns the number read (0 on failure).
  virtual quint32 ReceiveData(void* Buf, quint32 BufSize) = 0;
};
