// A program whose start-up fails after the basic data module: the error box (closed by a timer,
// as a user would) and the exit status are what the start-up test looks at.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "KxAppMain.h"

int main(int argc, char** argv) {
  return KxApp_Run(argc, argv, [](TKxAppRegistry&) {
    auto* closer = new QTimer(qApp);
    QObject::connect(closer, &QTimer::timeout, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    closer->start(200);
    throw std::runtime_error("Printing module: no printer support");
  });
}
