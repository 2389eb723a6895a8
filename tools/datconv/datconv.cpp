// datconv IN OUT: loads a data file into a memory table and saves it to another file. The
// formats follow the file extensions as in the program: ".xml" is the XML format, every other
// input name the binary one; the output must be named ".dat" (binary) or ".xml", so a typing
// slip never leaves binary data under a text name. Exit status 0 on success, 1 when a file
// cannot be read or written (the storage error goes to standard error), 2 for a wrong command.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <exception>

#include "KdCompClient.h"
#include "KdFileStream.h"
#include "uKdXMLStorage.h"

namespace {

int Fail(const QString& AMessage, int AStatus = 1) {
  std::fprintf(stderr, "%s\n", AMessage.toLocal8Bit().constData());
  return AStatus;
}

int Usage(const QString& AProblem) {
  return Fail(
      QStringLiteral("datconv: %1\nTry 'datconv --help' for more information.").arg(AProblem), 2);
}

const char kDescription[] =
    "Converts a data file of the Zephrix Reader between its binary format (.dat) and XML (.xml),\n"
    "or checks one: a damaged file is reported with the storage error and status 1.\n"
    "\n"
    "IN is read as XML when it ends in .xml, otherwise as the binary format. OUT must end in\n"
    ".dat (binary) or .xml; it is written over when it exists. Delimited text (.csv, .txt) is\n"
    "written by the reader's Export window, not by this tool.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong command.";

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("datconv"));
  QCoreApplication::setApplicationVersion(QStringLiteral(KX_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(kDescription));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("IN"), QStringLiteral("The data file to read."));
  parser.addPositionalArgument(QStringLiteral("OUT"),
                               QStringLiteral("The file to write: NAME.dat or NAME.xml."));
  if (!parser.parse(QCoreApplication::arguments())) return Usage(parser.errorText());
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("datconv %s\n", KX_VERSION);
    return 0;
  }
  const QStringList args = parser.positionalArguments();
  if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty())
    return Usage(QStringLiteral("expected two file names, IN and OUT"));
  const QString suffix = QFileInfo(args[1]).suffix();
  if (suffix.compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0 &&
      suffix.compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0)
    return Usage(QStringLiteral("cannot write \"%1\": the output must end in .dat or .xml, not %2")
                     .arg(args[1], suffix.isEmpty() ? QStringLiteral("no extension")
                                                    : QLatin1Char('.') + suffix));
  try {
    TKdMemTable table;
    table.setObjectName(QStringLiteral("KdMemTable"));
    table.ResourceOptions().SetSilentMode(true);
    table.LoadFromFile(args[0], sfAuto);
    table.SaveToFile(args[1], sfAuto);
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
