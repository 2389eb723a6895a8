/*
 * Builds a vertical bar of collapsible groups, each a framed panel holding a checkable header
 * button and a body widget of item buttons. The layout keeps a stretch as its last entry, and
 * groups are inserted before it, so they pack at the top. Items, separators and the expand state
 * find a group's body and header again by their object names, which are the group's name plus
 * "Items" or "Header". The header's toggled signal drives SetExpanded.
 */
#include "KxNavBar.h"

#include <QAction>
#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include "KxGuard.h"

TKxNavBar::TKxNavBar(QWidget* AParent) : QWidget(AParent) {
  FLayout = new QVBoxLayout(this);
  FLayout->setContentsMargins(4, 4, 4, 4);
  FLayout->setSpacing(6);
  FLayout->addStretch(1);
  setAutoFillBackground(true);
  // 230 pixels of the design, which is laid out at 120 pixels per inch.
  setMinimumWidth(qRound(230 * 96.0 / 120.0));
}

QWidget* TKxNavBar::AddGroup(const QString& objectName, const QString& caption, const QString& hint,
                             bool expanded) {
  auto* group = new QFrame(this);
  group->setObjectName(objectName);
  group->setFrameShape(QFrame::StyledPanel);
  auto* v = new QVBoxLayout(group);
  v->setContentsMargins(0, 0, 0, 4);
  v->setSpacing(0);
  auto* header = new QToolButton(group);
  header->setObjectName(objectName + QStringLiteral("Header"));
  header->setText(caption);
  header->setToolTip(hint);
  header->setCheckable(true);
  header->setChecked(expanded);
  header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header->setAutoRaise(false);
  QFont f = header->font();
  f.setBold(true);
  header->setFont(f);
  auto* body = new QWidget(group);
  body->setObjectName(objectName + QStringLiteral("Items"));
  auto* bv = new QVBoxLayout(body);
  bv->setContentsMargins(6, 4, 6, 0);
  bv->setSpacing(1);
  body->setVisible(expanded);
  v->addWidget(header);
  v->addWidget(body);
  connect(header, &QToolButton::toggled, this,
          KxGuarded(QStringLiteral("dxNavBarGroupToggle"),
                    [this, group](bool on) { SetExpanded(group, on); }));
  // Inserting before the last entry keeps the stretch added in the constructor below every group.
  FLayout->insertWidget(FLayout->count() - 1, group);
  return group;
}

QToolButton* TKxNavBar::AddItem(QWidget* group, QAction* action, std::function<void()> onClick) {
  // The body is found by the name AddGroup gave it, so the group must come from AddGroup and keep
  // its object name.
  auto* body = group->findChild<QWidget*>(group->objectName() + QStringLiteral("Items"));
  auto* item = new QToolButton(body);
  item->setObjectName(group->objectName() + QStringLiteral("Item_") + action->objectName());
  item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  item->setAutoRaise(true);
  item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  item->setIconSize(QSize(16, 16));
  if (!onClick) {
    item->setDefaultAction(action);
  } else {
    // Shows the action but runs its own handler.
    auto sync = [item, action] {
      item->setText(action->text());
      item->setIcon(action->icon());
      item->setToolTip(action->toolTip());
      item->setEnabled(action->isEnabled());
      item->setVisible(action->isVisible());
    };
    sync();
    connect(action, &QAction::changed, item, sync);
    connect(
        item, &QToolButton::clicked, this,
        KxGuarded(QStringLiteral("dxNavBarLeftItemClick"), [onClick](auto&&...) { onClick(); }));
  }
  body->layout()->addWidget(item);
  return item;
}

void TKxNavBar::AddSeparator(QWidget* group) {
  auto* body = group->findChild<QWidget*>(group->objectName() + QStringLiteral("Items"));
  auto* line = new QFrame(body);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  body->layout()->addWidget(line);
}

void TKxNavBar::SetExpanded(QWidget* group, bool expanded) {
  auto* body = group->findChild<QWidget*>(group->objectName() + QStringLiteral("Items"));
  auto* header = group->findChild<QToolButton*>(group->objectName() + QStringLiteral("Header"));
  if (body) body->setVisible(expanded);
  if (header) {
    // Without the blocker, a call from code would emit toggled and come back into this method
    // through the connection made in AddGroup.
    const QSignalBlocker quiet(header);
    header->setChecked(expanded);
    header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  }
}

bool TKxNavBar::Expanded(QWidget* group) const {
  auto* body = group->findChild<QWidget*>(group->objectName() + QStringLiteral("Items"));
  // isHidden reflects only the body's own state, so a group reads as expanded even while the bar
  // itself is hidden; isVisible would say no there.
  return body && !body->isHidden();
}
