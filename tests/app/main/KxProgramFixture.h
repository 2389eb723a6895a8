#pragma once
// The program's modules as the executable wires them (basic module, link with its adapter,
// printing module), each test with its own settings folder; the main window is created by the
// test and deleted with the rest in reverse order.
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <memory>

#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxLinkBasicAdapter.h"
#include "KxScriptedDialogs.h"
#include "KxSettingsFixture.h"
#include "KxTestSupport.h"
#include "UDmDxPrinting.h"
#include "UDmKxBasic.h"
#include "UDmKx_COM_Commander.h"
#include "UDxTable.h"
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

// The main window shown with recording on, and readings recorded as the display run records them.
class KxRecordingProgramFixture : public KxProgramFixture {
 protected:
  void SetUp() override {
    KxProgramFixture::SetUp();
    main = new TFrmKxMain(owner.get());
    main->show();
    ASSERT_NE(FrmDxTable, nullptr);
    KxTest_Process(50);
    link->SetIsRecording(true);
  }
  // One reading a second, each with its own value: 1, 2, 3, ... over the fixture's life.
  void Record(int n) {
    for (int i = 0; i < n; ++i) {
      ++next;
      TKxUniqueData d;
      d.bConnected = d.bValid = d.bLive = true;
      d.dVal = next;
      d.strVal = QString::number(next);
      d.iMode = 1;
      d.iUnit = 1;
      d.dtDate = link->DateMeter() != KxDate_Null ? link->DateMeter() : KxDate_Encode(2026, 12, 9);
      d.dtTime = KxTime_Encode(recordHour, 0, 0, 0) + next / 86400.0;
      main->EvDataReceived(link, "01 AA", d);
      main->JvTimerList1Events3Timer();
    }
  }
  // The table's values in ascending date order.
  QList<int> Values() const {
    TKdMemTable* t = link->KdMemTable();
    QList<int> v;
    const QString index = t->IndexName();
    t->SetIndexName(TDmKx_COM_Commander::KdMemTableIndex_DT_ASC);
    for (t->First(); !t->Eof(); t->Next()) v << qRound(t->FieldByName("Y")->AsFloat());
    t->SetIndexName(index);
    return v;
  }
  static QList<int> Range(int from, int to) {
    QList<int> v;
    for (int i = from; i <= to; ++i) v << i;
    return v;
  }
  bool Starred() const { return main->windowTitle().startsWith('*'); }

  int next = 0;  // the value of the last reading recorded
  int recordHour = 13;
};
