/*
 * Holds a background colour, a zoom and named blocks of text or polygon, and repaints whenever a
 * change can show. The setters find a block by name through FindBlock, do nothing for unknown
 * names, and mostly return early when the value is unchanged. paintEvent fills the background,
 * scales by the zoom, then turns each visible block about its rotation centre before drawing it.
 */
#include "KxDiagram.h"

#include <QPaintEvent>
#include <QPainter>

#include "KxPaintBands.h"

TKxDiagram::TKxDiagram(QWidget* parent) : QWidget(parent) { SetOpaque(); }

// Called from the constructor, SetColor and CopyFrom. The attribute must follow every colour
// change, because with a translucent colour the widgets beneath have to be painted first.
void TKxDiagram::SetOpaque() {
  // A diagram of an opaque colour covers what lies below it: a text changed on it repaints the
  // diagram, not the widgets beneath.
  setAttribute(Qt::WA_OpaquePaintEvent, FColor.alpha() == 255);
}

void TKxDiagram::SetColor(const QColor& c) {
  if (FColor == c) return;
  FColor = c;
  SetOpaque();
  update();
}

void TKxDiagram::SetZoom(int percent) {
  // A zoom of zero or less is ignored, so the scale factor in paintEvent stays positive.
  if (percent <= 0 || percent == FZoom) return;
  FZoom = percent;
  update();
}

TKxDgrBlock& TKxDiagram::AddBlock(const TKxDgrBlock& block) {
  FBlocks.push_back(block);
  update();
  // A deque keeps references to earlier blocks valid when a block is pushed at its back. The
  // reference this returns relies on that.
  return FBlocks.back();
}

TKxDgrBlock* TKxDiagram::FindBlock(const QString& name) {
  for (auto& b : FBlocks)
    if (b.Name == name) return &b;
  return nullptr;
}

const TKxDgrBlock* TKxDiagram::FindBlock(const QString& name) const {
  // Shares the non-const search, which only reads the blocks.
  return const_cast<TKxDiagram*>(this)->FindBlock(name);
}

void TKxDiagram::SetBlockVisible(const QString& name, bool visible) {
  TKxDgrBlock* b = FindBlock(name);
  if (!b || b->Visible == visible) return;
  b->Visible = visible;
  update();
}

void TKxDiagram::SetBlockText(const QString& name, const QString& text) {
  TKxDgrBlock* b = FindBlock(name);
  if (!b || b->Text == text) return;
  b->Text = text;
  // A hidden block is not drawn, so its new text needs no repaint until SetBlockVisible shows it.
  if (b->Visible) update();
}

void TKxDiagram::SetBlockFontName(const QString& name, const QString& family) {
  if (TKxDgrBlock* b = FindBlock(name)) {
    // There is no check for an unchanged family: setting the same family still repaints a visible
    // block.
    b->Font.setFamily(family);
    if (b->Visible) update();
  }
}

void TKxDiagram::CopyFrom(const TKxDiagram& other) {
  if (&other == this) return;
  FBlocks = other.FBlocks;
  FColor = other.FColor;
  FZoom = other.FZoom;
  SetOpaque();
  update();
}

void TKxDiagram::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The background is filled before scaling, in widget pixels, over the region being repainted.
  KxPaint_FillInBands(p, event->region(), FColor);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(FZoom / 100.0, FZoom / 100.0);
  for (const auto& b : FBlocks) {
    if (!b.Visible) continue;
    p.save();
    // With Rect (10, 20, 100×40) and the default centre (0, 50), the block turns about (10, 40),
    // the middle of its left edge.
    const QPointF centre(b.Rect.left() + b.Rect.width() * b.RotationCenter.x() / 100.0,
                         b.Rect.top() + b.Rect.height() * b.RotationCenter.y() / 100.0);
    p.translate(centre);
    p.rotate(b.Angle);
    p.translate(-centre);
    if (b.Points.isEmpty()) {
      p.setFont(b.Font);
      p.setPen(b.Color);
      p.drawText(b.Rect, Qt::AlignLeft | Qt::AlignVCenter, b.Text);
    } else {
      p.setPen(b.Color);
      p.setBrush(b.Color);
      // The points are relative to Rect, so they are shifted to its top left.
      p.drawPolygon(b.Points.translated(b.Rect.topLeft()));
    }
    p.restore();
  }
}
