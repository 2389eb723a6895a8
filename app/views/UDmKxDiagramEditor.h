#pragma once
// The diagram-editor module: the shape library beside the executable (installed: in the folder
// of the shipped files) and the diagram it works on (the instrument display's). The designer
// window itself is not part of this program; the operations for it are kept and work on the
// target diagram.
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include "KxDiagram.h"

// A bargraph drawn by diagram blocks named nameBase + index.
struct TKxDgrBargraph {
  QString nameBase;
  int iBase = 0;
  double dFrom = 0;
  double dTo = 0;
  int iCount = 0;
};

class TDmKxDiagramEditor : public QObject {
  Q_OBJECT
 public:
  explicit TDmKxDiagramEditor(QObject* AOwner = nullptr);
  ~TDmKxDiagramEditor() override;

  // The diagram the designer works on; none until the display is created.
  QPointer<TKxDiagram> DgrTarget;

  // The library manager's settings: the filer's base folder and default extension, and the
  // library files found there by the last load.
  QString LibraryFolder() const { return FLibraryFolder; }
  static QString LibraryExt() { return QStringLiteral(".dgo"); }
  const QStringList& Libraries() const { return FLibraries; }
  // Looks for the library files (*.dgo) in the library folder; a missing folder gives none.
  void LoadLibraries();

  // Designer hand-over: the target diagram into the designer's diagram when it opens, and back
  // when it closes.
  void EvCreateDesigner(TKxDiagram* designerDiagram);
  void DiagramEditor1CloseDesigner(TKxDiagram* designerDiagram);

  // Kept for a designer; nothing in the program calls them.
  void EditorExecute(TKxDiagram* diagram);
  void ShapeCreate_Rect(const QString& name, const QRect& rc, const QColor& col, double angle);
  void ShapeCreate_RectN(const QString& nameBase, int iIdxStart, const QColor& col, int iCount,
                         double dYStep, double dXStep, double dARadius, double dAStep,
                         double dAStart, const QRect& rcPos);
  void SetBargraph(const TKxDgrBargraph& bargraph, double value);

 private:
  void DataModuleCreate();

  QString FLibraryFolder;
  QStringList FLibraries;
  bool FGuarded = false;  // this instance holds the single-instance flag
};

// The program's one instance; set by the first creation, cleared when it goes.
extern TDmKxDiagramEditor* DmKxDiagramEditor;

// The library folder for an executable: its folder without the trailing separator followed by
// "/Libraries" (an executable in the root gives "/Libraries").
QString KxDgr_LibraryFolder(const QString& exeFileName);
