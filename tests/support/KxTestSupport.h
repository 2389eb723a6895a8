#pragma once
#include <QDir>
#include <QString>
#include <functional>

// Points HOME and the XDG folders below root (creating them).
void KxTest_SetHome(const QString& root);
// The folder KxTest_SetHome was given.
QString KxTest_Home();

// Processes events until pred() is true or timeoutMs passed; returns pred().
bool KxTest_WaitFor(const std::function<bool()>& pred, int timeoutMs);
// Processes events for the given time.
void KxTest_Process(int ms);

// Writes bytes to a file, creating folders; returns success.
bool KxTest_WriteFile(const QString& path, const QByteArray& data);
QByteArray KxTest_ReadFile(const QString& path);

// The desktop's opener replaced while it lives: with a script body, "xdg-open" in folder is that
// shell script, found before any other; without, PATH is folder alone, which holds no opener.
// PATH is restored afterwards.
class KxTestOpener {
 public:
  explicit KxTestOpener(const QString& folder, const QByteArray& scriptBody = {});
  ~KxTestOpener();
  KxTestOpener(const KxTestOpener&) = delete;
  KxTestOpener& operator=(const KxTestOpener&) = delete;

 private:
  QByteArray FPath;
};
