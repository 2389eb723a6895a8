#pragma once
// One instrument frame decoded without any state: the layout, the validity rules, the scaling
// and the hexadecimal dump. The link's line handler applies the result to its current reading.
#include <QByteArray>
#include <QList>
#include <QString>

#include "KxUniqueData.h"

struct TKxFrame {
  int Length = 0;      // 12 or 13; 0 for a line too short to be a frame
  bool Valid = false;  // the layout's rules hold
  QByteArray Bytes;    // the frame: the line's first 12 or 13 bytes
  QString Dump;        // a blank and two upper-case hex digits per byte
  // The decoded fields (meaningful when Valid); iTambMode only for 13-byte frames.
  int iTambMode = 0;
  double dRH = 0;
  double dTamb = 0;
  int iMode = 0;
  int iUnit = 0;
  double dVal = 0;
};

// A line of exactly 12 bytes is a 12-byte frame; 13 or more are a 13-byte frame made of the
// first 13 bytes; fewer than 12 are no frame.
TKxFrame KxFrame_Decode(const QByteArray& line);
// The frames of bytes that are a run of whole 12- and 13-byte frames (one frame included), in
// order, each checked by its own layout's rules; none when they are no such run. The bytes are
// taken as a run when exactly one cut into frames lets every frame pass, or when their length
// allows a single cut at all and at least one of its frames passes.
QList<TKxFrame> KxFrame_CutRun(const QByteArray& bytes);
// A line that is neither one frame nor a run of frames: a rejected frame of its first 13 bytes.
TKxFrame KxFrame_NoRun(const QByteArray& line);
// The frames of one line, in order; none for fewer than 12 bytes. A line of 12 to 14 bytes is
// one frame as KxFrame_Decode makes it. A longer line holds the bytes that piled up while the
// program could not read (it stood still, or the machine stalled): it is cut into the frames of
// its run (KxFrame_CutRun), or is one rejected frame when it is no run, so that no reading is
// ever made of two frames' bytes.
QList<TKxFrame> KxFrame_DecodeLine(const QByteArray& line);
// Writes a valid frame's fields into a reading: the fields its layout carries, bLive, strVal,
// and the display range for modes 1 and 2. Other fields keep their values.
void KxFrame_Apply(const TKxFrame& frame, TKxUniqueData& data);
// " %02X" for every byte.
QString KxFrame_HexDump(const QByteArray& bytes);
// "%5.2f" with the user's decimal separator.
QString KxFrame_FormatValue(double v);
