// kx_xgrab FILE: saves a picture of the whole X screen (DISPLAY) as PNG; the end-to-end test's
// screenshots of the running program.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2 || !app.primaryScreen()) return 2;
  return app.primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
