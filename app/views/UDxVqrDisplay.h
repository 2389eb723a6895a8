#pragma once
// The instrument display: a drawn replica of the instrument's liquid-crystal display showing one
// reading (value, unit, ambient temperature and humidity, temperature mode, status marks).
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <array>

#include "KxUniqueData.h"
#include "UDmKxDiagramEditor.h"

class QAction;
class QLabel;
class TKxFormStorage;
class TKxDiagram;
class TKxSkinController;

class TFrmDxVqrDisplay : public QWidget {
  Q_OBJECT
 public:
  // Design size of the window and of the display surface, at 96 pixels per inch.
  static constexpr QSize DesignSize{430, 335};
  static constexpr QSize DesignItemSize{410, 315};

  explicit TFrmDxVqrDisplay(QObject* AOwner = nullptr);
  ~TFrmDxVqrDisplay() override;

  // Shows one reading; does nothing while the global display reference is empty.
  void Data2Display(const TKxUniqueData& Data);

  // Size of the display surface (the layout item) after scaling, in screen pixels; with Qt's
  // own scaling (a device pixel ratio above 1) the widgets are that much smaller in Qt's
  // logical pixels.
  QSize ItemSize() const { return FItemSize; }

 private:
  void FormCreate();
  void FormDestroy();
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();
  // The skin change asks it once per window; the display leaves every control as it is.
  void dxSkinController1SkinControl(QObject* Sender, QWidget* AControl, bool& UseSkin);
  void createWidgets();
  void createTextBlocks();
  void applyScale();
  void setInitialState();

  QWidget* dxLayoutControl1 = nullptr;
  QWidget* dxLayoutControl1Item_Display = nullptr;
  QWidget* Image32Display = nullptr;
  TKxDiagram* atDiagram1 = nullptr;
  QLabel* cxLabelSending = nullptr;
  QLabel* cxLabelHold = nullptr;
  QLabel* cxLabelTamb = nullptr;
  QLabel* cxLabelAC = nullptr;
  QLabel* cxLabelRH = nullptr;
  QLabel* cxLabelMax = nullptr;
  QLabel* cxLabelUnder = nullptr;
  QLabel* cxLabelOver = nullptr;
  QLabel* cxLabelSlow = nullptr;
  QLabel* cxLabelFast = nullptr;
  QLabel* cxLabelLowVal = nullptr;
  QLabel* cxLabelTambMode = nullptr;
  QLabel* cxLabelHiVal = nullptr;
  QLabel* cxLabelSoundVal = nullptr;
  QLabel* cxLabelTimeVal = nullptr;
  QLabel* cxLabelTime = nullptr;
  QLabel* cxLabelUnit = nullptr;
  TKxFormStorage* KxFormStorage1 = nullptr;
  TKxSkinController* dxSkinController1 = nullptr;
  QAction* ActionEditorOpen = nullptr;
  std::array<QLabel*, 17> FLabels{};  // in design order
  QSize FItemSize = DesignItemSize;
  QSize FItemLogical = DesignItemSize;  // FItemSize in Qt's logical pixels
};

// The display the main window shows readings on; set by whoever docks it, cleared when it goes.
extern TFrmDxVqrDisplay* FrmDxVqrDisplay;

// The bargraph the display describes for the diagram-editor module (name base "poly", 26 bars).
extern TKxDgrBargraph KxDisplay_Bargraph;

// The scaling rule, in screen pixels: with factor = dpi / 96 greater than 1, the item grows to the
// truncation of factor x size x 1.05 and the diagram's zoom becomes the truncation of
// factor x 100 x 1.05; otherwise nothing changes (zoom 100).
struct TKxDisplayScale {
  QSize Item;
  int Zoom = 100;
};
TKxDisplayScale KxDisplay_Scale(int dpi, QSize item);

// The texts the display shows for a mode and unit, and for a temperature mode: the unit moved
// right by leading blanks to its legend place; empty for an unknown combination (the label keeps
// its text then).
QString KxDisplay_UnitText(int iMode, int iUnit);
QString KxDisplay_TambModeText(int iTambMode);
