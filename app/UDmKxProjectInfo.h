#pragma once
// The application record, the start-up and shutdown procedures, and the project-info data module
// with the brand pictures.
#include <QObject>
#include <QPixmap>
#include <QString>

#include "KxGlobalInfo.h"

// The module's start-up code (the record's defaults) and shutdown code (the record's strings
// released). The program runs them before KxGlobal_Initialize and after everything is gone.
void UDmKxProjectInfo_Initialization();
void UDmKxProjectInfo_Finalization();

// Folders, skin, application object, the project-info and basic modules, the About window and
// the splash screen, each step logged with the context "KxGlobal_Initialize".
void KxGlobal_Initialize();
// Hides, closes and frees the About window.
void KxGlobal_Finalize();

// Named pictures of the module, as the layout's image collection holds them.
class TKxImageCollection : public QObject {
  Q_OBJECT
 public:
  explicit TKxImageCollection(QObject* AOwner = nullptr);
  // Adds a picture under the item's component name.
  void Add(const QString& itemName, const QPixmap& picture);
  // The picture of that item; an empty picture when there is none.
  QPixmap Picture(const QString& itemName) const;
  int Count() const;

 private:
  QList<QPair<QString, QPixmap>> FItems;
};

class TDmKxProjectInfo : public QObject {
  Q_OBJECT
 public:
  // Owned by the application object. A second instance hides the splash screen and shows
  // "DmKxBasic: Module already loaded", and is created all the same.
  explicit TDmKxProjectInfo(QObject* AOwner = nullptr);
  ~TDmKxProjectInfo() override;

  // The brand pictures when the folder group is the brand word (in any letter case), else the
  // generic ones.
  QPixmap GetImageLogo() const;
  QPixmap GetImageSplash() const;

 private:
  TKxImageCollection* cxImageCollectionCustomPics;
};

extern TDmKxProjectInfo* DmKxProjectInfo;
