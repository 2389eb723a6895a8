#pragma once
// A simulated instrument: frames as the real one sends them, and a pseudo-terminal linked into
// the port map so that the program sees it as a serial port.
#include <QByteArray>
#include <QString>
#include <cstdint>

struct TKxSimReading {
  int TambMode = 0;     // 0 ambient, 1 dew point, 2 wet bulb (13-byte frames)
  double RH = 45.5;     // percent
  double Tamb = 21.3;   // degrees
  int Mode = 1;         // 1 speed, 2 flow
  int Unit = 1;         // 1..6
  double Value = 1.23;  // speed or flow
};

// A 12-byte frame: 0x01, RH, reserved, temperature, mode, unit, value, end (0x01 or 0x03).
QByteArray KxSim_Frame12(const TKxSimReading& r, uint8_t end = 0x01);
// A 13-byte frame: temperature mode, reserved, RH, reserved, temperature, mode, unit, value, end.
QByteArray KxSim_Frame13(const TKxSimReading& r, uint8_t end = 0x03);
// Frames the program must reject: a 12-byte frame ending in 0x02, a 13-byte frame with
// temperature mode 3.
QByteArray KxSim_RejectedFrame(int length, const TKxSimReading& r);
// The reading of frame number i of a run: values that change from frame to frame.
TKxSimReading KxSim_Reading(int i, int mode, int unit, int tambMode);

// The instrument's end of the line: a pseudo-terminal whose slave is linked as a port.
class TKxSimLine {
 public:
  TKxSimLine() = default;
  ~TKxSimLine();  // removes the link, then closes the line (an unplug)
  TKxSimLine(const TKxSimLine&) = delete;
  TKxSimLine& operator=(const TKxSimLine&) = delete;

  // Opens the pseudo-terminal and links it as port (0: the first free number). False on failure.
  bool Open(int port = 0);
  int Port() const { return FPort; }
  QString SlavePath() const { return FSlavePath; }
  int MasterFd() const { return FMaster; }
  // Writes all bytes to the line; false when the line is gone.
  bool Send(const QByteArray& bytes);
  // Reads and drops what the program sent.
  void DrainInput();
  // Removes the link only (the port vanishes from the map, the line stays).
  void Unlink();
  // The simulator killed: the far end closes and the link stays behind, dangling; Close and the
  // destructor leave it alone, since another line may have taken its number by then.
  void HangUp();
  void Close();

 private:
  int FMaster = -1;
  int FSlave = -1;
  int FPort = 0;
  bool FLinked = false;
  QString FSlavePath;
};
