// Skins: the skin action's handlers and the skin combo boxes, which fill from the skin file and
// apply the chosen skin to the application and every docked window.
#include "UDmKxBasic.h"

#include <QFileInfo>
#include <QStatusBar>

#include "KxComponent.h"
#include "KxComponentNames.h"
#include "KxGlobalInfo.h"
#include "KxLib.h"
#include "KxSkins.h"
#include "KxStdActns.h"
#include "UDmKxBasic_Internal.h"

// Execute and Change both apply the combo's current item. Only Change also raises
// OnSkinChangedEvent, passing the name that ToSkin left in TKxGlobalInfo::strSkinName.
void TDmKxBasic::KxSkinBarComboAction1Execute() {
  KxSkins_ComboBox_ToSkin(nullptr, FKxSkinBarComboAction1->Control());
}

void TDmKxBasic::KxSkinBarComboAction1Change() {
  KxSkins_ComboBox_ToSkin(nullptr, FKxSkinBarComboAction1->Control());
  OnSkinChangedEvent(this, TKxGlobalInfo::strSkinName);
}

// There are two kinds of combo. A look-and-feel combo lists the painter names and selects the
// controller's skin. Any other combo lists the names in the skin file, and stays empty when the
// file is missing or fails to load.
void KxSkins_ComboBox_Fill(QObject* owner, QComboBox* combo) {
  if (!DmKxBasic || !combo) return;
  if (qobject_cast<TKxLookAndFeelComboBox*>(combo)) {
    combo->clear();
    combo->addItems(KxSkin_PainterNames());
    const int i = combo->findText(DmKxBasic->cxLookAndFeelController1()->SkinName);
    if (i >= 0) combo->setCurrentIndex(i);
    // With an owner, its layout control (under either name) and its left navigation bar item take
    // the module's layout look and feel.
    if (owner) {
      QObject* layout = KxComponent_Find(owner, KxName_dxLayoutControl);
      if (!layout) layout = KxComponent_Find(owner, KxName_dxLayoutControl1);
      if (layout) KxLayout_SetLookAndFeel(layout, DmKxBasic->dxLayoutSkinLookAndFeel1());
      if (QObject* item = KxComponent_Find(owner, KxName_dxLayoutControl1ItemNavBarLeft))
        KxLayout_SetLookAndFeel(item, DmKxBasic->dxLayoutSkinLookAndFeel1());
    }
    return;
  }
  combo->clear();
  const QString file = TKxGlobalInfo::strSkinFileName;
  if (QFileInfo(file).isFile()) {
    TKxSkinFile skins;
    QString damage;
    if (skins.Load(file, &damage))
      combo->addItems(skins.Names());
    else
      KxBasic::globalLog(owner, QString(), QStringLiteral("Error: ") + damage);
  } else {
    KxBasic::globalLog(owner, QString(),
                       QStringLiteral("Error: Skin file \"%1\" is missing").arg(file));
  }
}

// A look-and-feel combo applies the painter name directly. A skin-file combo loads the chosen skin
// into the user skin and applies it under KxSkin_UserSkinName. No selected item, or the skin
// already active, leaves everything as it was.
void KxSkins_ComboBox_ToSkin(QObject* component, QComboBox* combo) {
  QString applied;
  int style = -1;
  if (!DmKxBasic || !combo) return;
  TDmKxBasic* dm = DmKxBasic;
  if (qobject_cast<TKxLookAndFeelComboBox*>(combo)) {
    if (combo->currentIndex() >= 0) {
      applied = combo->currentText();
      style = combo->currentIndex();
    }
  } else if (combo->currentIndex() >= 0) {
    const QString text = combo->currentText();
    if (text == TKxGlobalInfo::strSkinName) {
      applied.clear();
    } else {
      TKxGlobalInfo::strSkinName = text;
      const QString file = TKxGlobalInfo::strSkinFileName;
      if (QFileInfo(file).isFile()) {
        QString error;
        // A failed load is only logged; the controller still switches to the user skin.
        if (!KxSkin_LoadUserSkin(file, text, &error))
          KxBasic::globalLog(component, QString(), QStringLiteral("Error: ") + error);
        applied = QString::fromLatin1(KxSkin_UserSkinName);
        TKxSkinController* ctl = dm->dxSkinController1();
        ctl->NativeStyle = false;
        ctl->SkinName = applied;
        ctl->UseSkins = true;
        ctl->Refresh();
      } else {
        KxBasic::globalLog(component, QString(),
                           QStringLiteral("Error: Skin file \"%1\" is missing").arg(file));
        // Without the skin file, the chosen name itself is applied.
        applied = text;
      }
      style = combo->currentIndex();
    }
  }
  if (applied.isEmpty()) return;

  // After a skin-file choice, this stores the user skin name rather than the chosen text, so the
  // same-skin check above compares against that name from then on.
  TKxGlobalInfo::strSkinName = applied;
  TKxSkinController* lf = dm->cxLookAndFeelController1();
  lf->SkinName = applied;
  // The controller takes its new painter at once, as the application-wide look and feel.
  lf->Refresh();
  dm->dxLayoutSkinLookAndFeel1()->SkinName = lf->SkinName;
  if (QStatusBar* bar = dm->StatusBar()) bar->setProperty("SkinName", lf->SkinName);
  // Every docked form gets the layout look and feel. A form with its own skin controller also gets
  // the new name and a skin-control call with useSkin true.
  if (KxLib_DockedForms) {
    for (QWidget* form : KxLib_DockedForms->Forms()) {
      if (QObject* layout = KxComponent_Find(form, KxName_dxLayoutControl1))
        KxLayout_SetLookAndFeel(layout, dm->dxLayoutSkinLookAndFeel1());
      if (auto* ctl =
              qobject_cast<TKxSkinController*>(KxComponent_Find(form, KxName_dxSkinController1))) {
        ctl->SkinName = lf->SkinName;
        bool useSkin = true;
        ctl->OnSkinControl(nullptr, nullptr, useSkin);
      }
    }
  }
  dm->DoStyleChangedNotify(style);
  dm->DoStatusBarNotify(QStringLiteral("Application skin changed to ") + applied, false);
}
