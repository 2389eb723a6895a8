#pragma once
// Instrument frames built from their fields, for the decoder's and the link's tests.
#include <QByteArray>
#include <initializer_list>

inline QByteArray KxTest_Bytes(std::initializer_list<int> bytes) {
  QByteArray a;
  for (int b : bytes) a.append(static_cast<char>(b));
  return a;
}

// 13-byte frame: temperature mode, humidity and temperature in tenths, mode, unit, value in
// hundredths, end byte.
inline QByteArray KxTest_Frame13(int tambMode, int rh10, int temp10, int mode, int unit, int val100,
                                 int end = 0x0D) {
  return KxTest_Bytes({tambMode, 0x55, rh10 >> 8, rh10 & 0xFF, 0xAA, 0xBB, temp10 >> 8,
                       temp10 & 0xFF, mode, unit, val100 >> 8, val100 & 0xFF, end});
}

// 12-byte frame: start byte, humidity, temperature, mode, unit, value, end byte.
inline QByteArray KxTest_Frame12(int rh10, int temp10, int mode, int unit, int val100,
                                 int end = 0x03, int start = 0x01) {
  return KxTest_Bytes({start, rh10 >> 8, rh10 & 0xFF, 0x77, 0x66, temp10 >> 8, temp10 & 0xFF, mode,
                       unit, val100 >> 8, val100 & 0xFF, end});
}
