#pragma once
// The platform's comm configuration dialog: rate, data bits, parity, stop bits and flow control
// of one port, shown modally on a configuration record.
#include <QString>
#include <QWidget>
#include <cstdint>

#include "KxComm.h"

// The comm configuration record (52 bytes on the original platform; the layout is not stored).
struct TKxCommConfig {
  uint32_t dwSize = 52;
  uint16_t wVersion = 1;
  uint16_t wReserved = 0;
  TKxDCB dcb;
  uint32_t dwProviderSubType = 0;
  uint32_t dwProviderOffset = 0;
  uint32_t dwProviderSize = 0;
  bool operator==(const TKxCommConfig&) const = default;
};

// The rates the dialog offers, ascending.
extern const uint32_t KxComm_ConfigDialogRates[19];

// Shows the dialog for the port name (the window "KxCommConfigDlg", its lists "BitsPerSecond",
// "DataBits", "Parity", "StopBits", "FlowControl", buttons "ButtonOk" and "ButtonCancel"),
// filled from cc.dcb; a value the lists do not offer is shown as an extra item. True after OK:
// cc.dcb then holds what the user changed and everything else as it was. Flow control
// "Hardware" sets the CTS output flow and the RTS handshake, "Xon / Xoff" both XOn/XOff flags,
// "None" clears all four; the DTR/DSR bits are left alone. False after Cancel, cc untouched.
bool KxComm_CommConfigDialog(const QString& name, QWidget* owner, TKxCommConfig& cc);
