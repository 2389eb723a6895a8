#pragma once
// A small diagram surface: named blocks (texts or polygons) drawn over a plain background, with a
// zoom. The instrument display uses it for its hidden status blocks; the diagram-editor module
// adds polygon blocks and switches bargraph blocks on and off by name.
#include <QColor>
#include <QFont>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <deque>

struct TKxDgrBlock {
  QString Name;
  QString Text;      // a text block's text
  QPolygonF Points;  // a polygon block's corners relative to Rect's top left; empty for text
  QRectF Rect;       // bounds at zoom 100
  QColor Color = Qt::black;  // pen, brush and selection
  QFont Font;
  QSizeF MinSize;
  QPointF RotationCenter{0, 50};  // in percent of the bounds
  double Angle = 0;               // degrees, clockwise
  bool Visible = true;
};

class TKxDiagram : public QWidget {
  Q_OBJECT
 public:
  explicit TKxDiagram(QWidget* parent = nullptr);

  QColor Color() const { return FColor; }
  void SetColor(const QColor& c);
  int Zoom() const { return FZoom; }  // percent
  void SetZoom(int percent);

  // Adds a block and returns it; the reference stays valid while the diagram lives.
  TKxDgrBlock& AddBlock(const TKxDgrBlock& block);
  // The first block of that name (case-sensitive), or none.
  TKxDgrBlock* FindBlock(const QString& name);
  const TKxDgrBlock* FindBlock(const QString& name) const;
  int BlockCount() const { return static_cast<int>(FBlocks.size()); }
  const TKxDgrBlock& Block(int i) const { return FBlocks.at(static_cast<std::size_t>(i)); }
  // Changes of a block found by name; unknown names are ignored.
  void SetBlockVisible(const QString& name, bool visible);
  void SetBlockText(const QString& name, const QString& text);
  void SetBlockFontName(const QString& name, const QString& family);
  // Blocks, colour and zoom of another diagram.
  void CopyFrom(const TKxDiagram& other);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetOpaque();
  QColor FColor{Qt::white};
  int FZoom = 100;
  std::deque<TKxDgrBlock> FBlocks;
};
