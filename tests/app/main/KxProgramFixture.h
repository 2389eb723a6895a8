#pragma once
// The program's modules as the executable wires them (basic module, link with its adapter,
// printing module), each test with its own settings folder; the main window is created by the
// test and deleted with the rest in reverse order.
#include <QCoreApplication>
#include <QEvent>
#include <memory>

#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UFrmVqr_Main.h"

class KxProgramFixture : public KxSettingsFixture {
 protected:
  void SetUp() override {
    KxSettingsFixture::SetUp();
    TKxGlobalInfo::SetDefaults();
    TKxGlobalInfo::strSkinFileName = QCoreApplication::applicationDirPath() + "/ZpxReader.skin";
    KxBase_SetSplashWaitMs(0);
    owner = std::make_unique<QObject>();
    KxLib_SetAppOwner(owner.get());
    basic = new TDmKxBasic(owner.get());
    adapter = new TKxLinkBasicAdapter(owner.get());
    link = new TDmKx_COM_Commander(owner.get());
    KxMain_WireLink(link);
    DmDxPrinting = printing = new TDmDxPrinting(owner.get());
  }
  void TearDown() override {
    delete main;
    delete printing;
    DmDxPrinting = nullptr;
    delete link;
    delete adapter;
    delete basic;
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KxLib_SetAppOwner(nullptr);
    KxBase_SetSplashWaitMs(2100);
    TKxGlobalInfo::SetDefaults();
    KxSettingsFixture::TearDown();
  }

  std::unique_ptr<QObject> owner;
  TKxScriptedDialogs dialogs;
  TDmKxBasic* basic = nullptr;
  TKxLinkBasicAdapter* adapter = nullptr;
  TDmKx_COM_Commander* link = nullptr;
  TDmDxPrinting* printing = nullptr;
  TFrmKxMain* main = nullptr;
};
