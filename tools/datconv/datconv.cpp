// datconv IN OUT: loads a data file into a memory table and saves it to another file. The
// formats follow the file extensions as in the program: ".xml" is the XML format, every other
// name the binary one. Exit status 0 on success; otherwise the error's message goes to standard
// error and the status is 1.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

#include "KdCompClient.h"
#include "KdFileStream.h"
#include "uKdXMLStorage.h"

namespace {

int Fail(const QString& AMessage) {
  std::fprintf(stderr, "%s\n", AMessage.toLocal8Bit().constData());
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3 || args[1].isEmpty() || args[2].isEmpty())
    return Fail(QStringLiteral("Usage: datconv IN OUT"));
  try {
    TKdMemTable table;
    table.setObjectName(QStringLiteral("KdMemTable"));
    table.ResourceOptions().SetSilentMode(true);
    table.LoadFromFile(args[1], sfAuto);
    table.SaveToFile(args[2], sfAuto);
  } catch (const EKdException& e) {
    return Fail(e.Message());
  } catch (const EKdConvertError& e) {
    return Fail(e.Message());
  } catch (const EKdXMLError& e) {
    return Fail(e.Message());
  } catch (const EKdFileError& e) {
    return Fail(e.Message());
  } catch (const EKdDataSetError& e) {
    return Fail(e.Message());
  } catch (const std::exception& e) {
    return Fail(QString::fromLocal8Bit(e.what()));
  }
  return 0;
}
