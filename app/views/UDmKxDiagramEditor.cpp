/*
 * Keeps the diagram module's state: the folder that holds the shape library files, the name-sorted
 * list of those files, and a guarded pointer to the diagram that the designer operations act on.
 * Construction claims the single global instance, then works out the library folder and loads the
 * list. The designer hand-over copies the target diagram into a designer's diagram and back. The
 * shape helpers add rectangle blocks to the target or switch bargraph blocks on it, and they do
 * nothing while no target is set.
 */
#include "UDmKxDiagramEditor.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <QtMath>

#include "KxAppEnv.h"
#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "UDmKxBasic.h"

// Set only by the instance that took the module flag, so a second instance leaves it pointing at
// the first.
TDmKxDiagramEditor* DmKxDiagramEditor = nullptr;

namespace {
// True while a guarded instance exists; that instance's destructor releases it.
bool GModuleLoaded = false;

QPolygonF rectCorners(const QSizeF& size) {
  // Four corners, closed back to the first.
  return QPolygonF({QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                    QPointF(0, size.height()), QPointF(0, 0)});
}
}  // namespace

// Example: "/opt/kx/bin/app" gives "/opt/kx/bin/Libraries"; the loop strips any separators left at
// the end of the absolute path before the fixed part is added.
QString KxDgr_LibraryFolder(const QString& exeFileName) {
  QString folder = QFileInfo(exeFileName).absolutePath();
  while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  return folder + QStringLiteral("/Libraries");
}

TDmKxDiagramEditor::TDmKxDiagramEditor(QObject* AOwner) : QObject(nullptr) {
  setObjectName(QStringLiteral("DmKxDiagramEditor"));
  KxComponent_SetOwner(this, AOwner);
  // A second instance still runs DataModuleCreate but keeps FGuarded false, so destroying it
  // clears neither the global pointer nor the flag.
  if (GModuleLoaded) {
    KxBase_Splash(false);  // the box must not hide behind the splash screen
    KxDialogs().MessageDlg(QStringLiteral("DmKxBasic: Module already loaded"), TMsgDlgType::mtError,
                           mbOK);
  } else {
    GModuleLoaded = true;
    FGuarded = true;
    DmKxDiagramEditor = this;
  }
  DataModuleCreate();
}

TDmKxDiagramEditor::~TDmKxDiagramEditor() {
  if (DmKxDiagramEditor == this) DmKxDiagramEditor = nullptr;
  if (FGuarded) GModuleLoaded = false;
}

void TDmKxDiagramEditor::DataModuleCreate() {
  // The platform's file dialogs are always its newest; nothing to switch here.
  FLibraryFolder = KxDgr_LibraryFolder(KxApp_ExeFileName());
  // An installed program keeps its libraries with its other shipped files.
  const QString dataPath = KxSys_InstalledDataPath();
  // The installed location is used only when the folder beside the executable is missing and the
  // data path is known. The name is joined by plain concatenation, so no separator is added
  // between the data path and "Libraries".
  if (!QFileInfo(FLibraryFolder).isDir() && !dataPath.isEmpty() &&
      QFileInfo(dataPath + QStringLiteral("Libraries")).isDir())
    FLibraryFolder = dataPath + QStringLiteral("Libraries");
  LoadLibraries();
}

void TDmKxDiagramEditor::LoadLibraries() {
  // Cleared first, so a missing folder leaves an empty list rather than the previous load's files.
  FLibraries.clear();
  const QDir dir(FLibraryFolder);
  if (!dir.exists()) return;
  const auto files = dir.entryInfoList({QStringLiteral("*") + LibraryExt()},
                                       QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& fi : files) FLibraries << fi.absoluteFilePath();
}

void TDmKxDiagramEditor::EvCreateDesigner(TKxDiagram* designerDiagram) {
  // DgrTarget is a QPointer and reads as null once the target diagram is destroyed; a null pointer
  // on either side makes the copy a no-op.
  if (designerDiagram && DgrTarget) designerDiagram->CopyFrom(*DgrTarget);
}

void TDmKxDiagramEditor::DiagramEditor1CloseDesigner(TKxDiagram* designerDiagram) {
  if (designerDiagram && DgrTarget) DgrTarget->CopyFrom(*designerDiagram);
}

void TDmKxDiagramEditor::EditorExecute(TKxDiagram* diagram) {
  DgrTarget = diagram;
  QPointer<QWidget> active = QApplication::activeWindow();
  // No designer window in this program: the target stays as it is.
  if (active) {
    active->raise();
    active->activateWindow();
  }
}

void TDmKxDiagramEditor::ShapeCreate_Rect(const QString& name, const QRect& rc, const QColor& col,
                                          double angle) {
  if (!DgrTarget) return;
  TKxDgrBlock b;
  b.Name = name;
  b.Rect = QRectF(rc);
  // The outline is relative to the block's own origin, a closed rectangle of the block's size,
  // while Rect carries the position.
  b.Points = rectCorners(QSizeF(rc.size()));
  b.Color = col;
  b.MinSize = QSizeF(2, 2);
  b.RotationCenter = QPointF(0, 50);
  b.Angle = angle;
  b.Visible = true;
  DgrTarget->AddBlock(b);
}

void TDmKxDiagramEditor::ShapeCreate_RectN(const QString& nameBase, int iIdxStart,
                                           const QColor& col, int iCount, double dYStep,
                                           double dXStep, double dARadius, double dAStep,
                                           double dAStart, const QRect& rcPos) {
  // Names count up from iIdxStart: "Bar" starting at 3 gives Bar3, Bar4 and so on. With a radius,
  // each top left is placed at rcPos' top left plus radius times cos and sin of the block's angle.
  // For radius 100, start 0 and step 90, the second block lands 100 pixels below rcPos' top left,
  // turned 90. Without a radius, the blocks step by i times the rounded X and Y steps and all keep
  // the start angle.
  for (int i = 0; i < iCount; ++i) {
    const QString name = nameBase + QString::number(iIdxStart + i);
    const double angle = dAStart + i * dAStep;
    QRect rc = rcPos;
    if (dARadius != 0) {
      // On an arc around the rectangle's top left, each block turned with its angle.
      const double a = qDegreesToRadians(angle);
      rc.moveTo(rcPos.left() + qRound(dARadius * qCos(a)),
                rcPos.top() + qRound(dARadius * qSin(a)));
    } else {
      rc.translate(qRound(i * dXStep), qRound(i * dYStep));
    }
    ShapeCreate_Rect(name, rc, col, dARadius != 0 ? angle : dAStart);
  }
}

void TDmKxDiagramEditor::SetBargraph(const TKxDgrBargraph& bargraph, double value) {
  if (!DgrTarget) return;
  // Block i shows when value reaches its share of the dFrom..dTo span: from 0 to 100 over 4 blocks
  // the thresholds are 0, 25, 50 and 75, so 60 shows the first three. The walk stops at the first
  // name the diagram lacks. An iCount of zero or less touches nothing and never reaches the
  // division.
  for (int i = 0; i < bargraph.iCount; ++i) {
    const QString name = bargraph.nameBase + QString::number(i + bargraph.iBase);
    if (!DgrTarget->FindBlock(name)) break;
    const double threshold = bargraph.dFrom + i * (bargraph.dTo - bargraph.dFrom) / bargraph.iCount;
    DgrTarget->SetBlockVisible(name, value >= threshold);
  }
}
