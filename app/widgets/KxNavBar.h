#pragma once
// The navigation bar of the main window's left side.
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QToolButton;
class QVBoxLayout;

// The navigation bar: collapsible groups of items, each item running an action (or a handler of
// its own while showing the action's caption, hint and state).
class TKxNavBar : public QWidget {
  Q_OBJECT
 public:
  explicit TKxNavBar(QWidget* AParent = nullptr);
  // A group; its header button is named after objectName.
  QWidget* AddGroup(const QString& objectName, const QString& caption, const QString& hint,
                    bool expanded = true);
  // An item of the group; without onClick it triggers the action.
  QToolButton* AddItem(QWidget* group, QAction* action, std::function<void()> onClick = {});
  void AddSeparator(QWidget* group);
  void SetExpanded(QWidget* group, bool expanded);
  bool Expanded(QWidget* group) const;

 private:
  QVBoxLayout* FLayout;
};
