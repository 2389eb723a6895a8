#pragma once
// The names under which one module finds another's components (findChild, KxComponent_Find):
// the module that names its component and the one that looks it up both take the name from here.
#include <QString>

// The main window's status bar, whose first panel shows the status messages; a window without
// one of the first name is asked for the second.
inline const QString KxName_dxStatusBar = QStringLiteral("dxStatusBar");
inline const QString KxName_dxStatusBar1 = QStringLiteral("dxStatusBar1");
// The main window's timer list, switched off by the close query (the first name, else the
// second).
inline const QString KxName_JvTimerList = QStringLiteral("JvTimerList");
inline const QString KxName_JvTimerList1 = QStringLiteral("JvTimerList1");
// A window's layout control and skin controller, which a skin change reaches in every docked
// window; the navigation bar's layout item, which a skin combo box's owner may have.
inline const QString KxName_dxLayoutControl = QStringLiteral("dxLayoutControl");
inline const QString KxName_dxLayoutControl1 = QStringLiteral("dxLayoutControl1");
inline const QString KxName_dxLayoutControl1ItemNavBarLeft =
    QStringLiteral("dxLayoutControl1ItemNavBarLeft");
inline const QString KxName_dxSkinController1 = QStringLiteral("dxSkinController1");
// The basic data module's layout look and feel, which the connection panel's layout takes.
inline const QString KxName_dxLayoutSkinLookAndFeel1 = QStringLiteral("dxLayoutSkinLookAndFeel1");
// A window's settings storage; the hidden table window's is found by the program's start-up.
inline const QString KxName_KxFormStorage1 = QStringLiteral("KxFormStorage1");
