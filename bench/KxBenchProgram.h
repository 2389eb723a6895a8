#pragma once
// The program's modules and main window as the executable wires them, for benchmarks that run
// the whole reader in one process; Close (or the destructor) deletes them in reverse order.
#include <QObject>

#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxTranslateString.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UFrmVqr_Main.h"

struct TKxBenchProgram {
  QObject Owner;
  TDmKxBasic* Basic = nullptr;
  TKxLinkBasicAdapter* Adapter = nullptr;
  TDmKx_COM_Commander* Link = nullptr;
  TFrmKxMain* Main = nullptr;

  TKxBenchProgram() {
    KxTranslateString_SubPath = TKxGlobalInfo::strAppFolder_Group;
    KxTranslateString_AppPath = TKxGlobalInfo::strAppFolder_SubPath;
    KxBase_SetSplashWaitMs(0);
    KxLib_SetAppOwner(&Owner);
    Basic = new TDmKxBasic(&Owner);
    Adapter = new TKxLinkBasicAdapter(&Owner);
    Link = new TDmKx_COM_Commander(&Owner);
    KxMain_WireLink(Link);
    DmDxPrinting = new TDmDxPrinting(&Owner);
    Main = new TFrmKxMain(&Owner);
  }
  ~TKxBenchProgram() { Close(); }
  TKxBenchProgram(const TKxBenchProgram&) = delete;
  TKxBenchProgram& operator=(const TKxBenchProgram&) = delete;

  void Close() {
    if (!Basic) return;
    delete Main;
    delete DmDxPrinting;
    DmDxPrinting = nullptr;
    delete Link;
    delete Adapter;
    delete Basic;
    Main = nullptr;
    Link = nullptr;
    Adapter = nullptr;
    Basic = nullptr;
    KxLib_SetAppOwner(nullptr);
  }
};
