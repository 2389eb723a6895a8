// kx_xclip: prints the text of the X clipboard (DISPLAY); the end-to-end test reads what a field
// of the running program shows by copying it.
#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
  std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
  return 0;
}
