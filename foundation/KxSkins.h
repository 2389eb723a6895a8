#pragma once
// Skins. A skin file holds named skins in file order, each a palette and a style sheet:
//
//   # comment
//   [Vantaro]
//   Window = #eef2f6
//   Highlight = #2a6fb0
//   Text.Disabled = #8a96a3
//   @style
//   QStatusBar { border-top: 1px solid #9fb3c8; }
//   @end
//
// "[name]" opens a skin; "Role = #rrggbb" (or "Role.Group = ...", group Active, Inactive or
// Disabled) sets a palette colour, the role being a QPalette::ColorRole name; "@style" starts
// the style sheet, which runs to a line "@end". Blank lines and lines starting with "#" or ";"
// outside a style sheet are skipped. A skin loaded from the file becomes the user skin, the
// painter named "UserSkin"; skin controllers set to that name apply it to the application.
#include <QComboBox>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "KxEvent.h"

struct TKxSkin {
  QString Name;
  QPalette Palette;
  QString StyleSheet;
};

class TKxSkinFile {
 public:
  // Reads the file. False with the reason (file and line) in error on a file that cannot be
  // read or a malformed line; nothing is kept then.
  bool Load(const QString& fileName, QString* error = nullptr);
  bool Parse(const QString& text, QString* error = nullptr);
  // Names in file order; a repeated name is listed (and kept) once, the first one counting.
  QStringList Names() const;
  // The skin of that name (compared without regard to case), or none.
  const TKxSkin* Find(const QString& name) const;

 private:
  QList<TKxSkin> FSkins;
};

// The names of the skins in the file; empty when it cannot be read.
QStringList KxSkin_FileNames(const QString& fileName);

// The painter name of the skin loaded from a skin file.
constexpr const char* KxSkin_UserSkinName = "UserSkin";
// Loads skin `name` from the file as the user skin; false (user skin unchanged) when the file
// cannot be read or has no such skin.
bool KxSkin_LoadUserSkin(const QString& fileName, const QString& name, QString* error = nullptr);
// The user skin, none before a skin was loaded.
const TKxSkin* KxSkin_UserSkin();
void KxSkin_ClearUserSkin();
// The look-and-feel painters, in registration order: the application styles, then "UserSkin"
// once a user skin is loaded.
QStringList KxSkin_PainterNames();

enum class TKxLookAndFeelKind { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };

// A skin or look-and-feel controller: which painter a window (or the application) uses.
class TKxSkinController : public QObject {
  Q_OBJECT
 public:
  explicit TKxSkinController(QObject* AOwner = nullptr);

  QString SkinName;
  TKxLookAndFeelKind Kind = TKxLookAndFeelKind::lfFlat;
  bool NativeStyle = false;
  bool UseSkins = true;
  // Skin control (Sender, AControl, var UseSkin): lets the owner decide per control; the skin
  // change calls it once with no sender and no control after setting SkinName.
  TKxEvent<QObject*, QWidget*, bool&> OnSkinControl;

  // Applies the controller to the application when it names the user skin and skins are in
  // use: palette and style sheet of the user skin.
  void Refresh();
};

// The look and feel of layout controls; a layout control refers to it by its property
// "LayoutLookAndFeel".
class TKxLayoutLookAndFeel : public QObject {
  Q_OBJECT
 public:
  explicit TKxLayoutLookAndFeel(QObject* AOwner = nullptr);
  QString SkinName;
  TKxLookAndFeelKind Kind = TKxLookAndFeelKind::lfUltraFlat;
  bool NativeStyle = false;
};
// Binds a layout control to a look and feel (kept as the control's "LayoutLookAndFeel"
// property); KxLayout_LookAndFeel reads it back.
void KxLayout_SetLookAndFeel(QObject* layoutControl, TKxLayoutLookAndFeel* lookAndFeel);
TKxLayoutLookAndFeel* KxLayout_LookAndFeel(const QObject* layoutControl);

// A combo box listing look-and-feel painters (as against a bar combo listing the skin file's
// skins, which is a plain QComboBox).
class TKxLookAndFeelComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TKxLookAndFeelComboBox(QWidget* parent = nullptr);
};
