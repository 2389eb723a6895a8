// The simulated instrument as a program: signals, port numbers and its options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Each test gets its own temporary folder, passed as the simulator's port map through --map.
class InstrumentSimCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
  QString Program() const {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/instrument-sim");
  }
  QString Map() const { return tmp.path() + QStringLiteral("/map"); }
  // Starts it and waits for its "port COM<n>" line; the port number, 0 on failure.
  int Start(QProcess& p, const QStringList& args) {
    p.start(Program(), QStringList{"--map", Map()} + args);
    if (!p.waitForStarted(5000)) return 0;
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine() && t.elapsed() < 5000) p.waitForReadyRead(100);
    const QByteArray line = p.readLine().trimmed();
    // The number is the text between the 8-character "port COM" and the next space, so "port COM3
    // <device>" gives 3; a missing line or any other first line gives 0.
    return line.startsWith("port COM") ? line.mid(8, line.indexOf(' ', 8) - 8).toInt() : 0;
  }
  struct Result {
    int code;
    QString err, out;
  };
  // Waits up to 10 s for the program to end, then returns its exit code and both output streams
  // decoded from the local encoding.
  Result Run(const QStringList& args) {
    QProcess p;
    p.start(Program(), QStringList{"--map", Map()} + args);
    EXPECT_TRUE(p.waitForFinished(10000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()),
            QString::fromLocal8Bit(p.readAllStandardOutput())};
  }
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(InstrumentSimCli, EndsSoonOnEitherSignalWhateverItWaitsFor) {
  // The cases put it into different waits. At 0.01 Hz it sleeps 100 s between frames. With
  // --pause-every 0.05 it soon enters a 60 s pause. At 100000 Hz, with nobody reading, it stalls
  // on a full line.
  struct Case {
    const char* what;
    QStringList args;
    int sig;
  } cases[] = {
      {"sleeping between frames", {"--rate", "0.01"}, SIGTERM},
      {"sleeping between frames", {"--rate", "0.01"}, SIGINT},
      {"pausing", {"--rate", "50", "--pause-every", "0.05", "--pause", "60"}, SIGTERM},
      {"on a line nobody reads", {"--rate", "100000"}, SIGINT},
      {"on a line nobody reads", {"--rate", "100000"}, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess p;
    const int port = Start(p, c.args);
    ASSERT_GT(port, 0);
    const QString link = Map() + QStringLiteral("/com%1").arg(port);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QThread::msleep(300);  // into its wait
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), c.sig);
    const bool ended = p.waitForFinished(3000);
    // A process that ignored the signal is killed here so it does not outlive its case; ended
    // still carries the failure.
    if (!ended) p.kill(), p.waitForFinished(3000);
    EXPECT_TRUE(ended) << "still running after the signal";
    EXPECT_LT(t.elapsed(), 1500);  // half a second, with a margin for a loaded machine
    // A normal exit means the program ended by itself after the signal, rather than being ended by
    // it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "its link is removed";
  }
}

// Held up for longer than a frame's time (a busy machine, or stopped and continued), it goes on
// sending instead of waiting for ever for a moment that has passed.
TEST_F(InstrumentSimCli, HeldUpItGoesOnSending) {
  QProcess p;
  const int port = Start(p, {"--rate", "10"});
  ASSERT_GT(port, 0);
  const QString link = Map() + QStringLiteral("/com%1").arg(port);
  // The slave is opened through the link, non-blocking and without becoming a controlling
  // terminal, so reads never hang the test.
  const int fd = ::open(QFile::encodeName(link).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << link.toStdString();
  // The bytes read within ms.
  const auto read = [fd](int ms) {
    qsizetype got = 0;
    QElapsedTimer t;
    t.start();
    // Polls for whatever is left of ms and adds up the bytes read; a poll time-out or error just
    // checks the time again.
    for (qint64 left = ms; left > 0; left = ms - t.elapsed()) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, int(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) got += n;
    }
    return got;
  };
  // With no --length given, frames are 13 bytes long.
  const qsizetype frame = 13;
  qsizetype before = 0;
  // Up to 100 reads of 100 ms each, about 10 s, until the first bytes arrive.
  for (int i = 0; i < 100 && before == 0; ++i) before += read(100);
  ASSERT_GT(before, 0) << "it sends";
  const auto pid = pid_t(p.processId());
  ::kill(pid, SIGSTOP);
  // The stop lasts half a second, five frame periods at 10 Hz, so its next due time lies well in
  // the past when it resumes.
  QThread::msleep(500);
  // Drops the bytes queued before the stop, so only output sent after SIGCONT is counted.
  read(100);  // what it sent before the stop
  ::kill(pid, SIGCONT);
  // Ten frames a second: at least three more within ten seconds, on a loaded machine too.
  qsizetype after = 0;
  // Three 13-byte frames make 39 bytes; the loop ends once they are in, or after about 10 s.
  for (int i = 0; i < 100 && after < 3 * frame; ++i) after += read(100);
  EXPECT_GE(after, 3 * frame) << "it stopped sending";
  ::close(fd);
  ::kill(pid, SIGTERM);
  EXPECT_TRUE(p.waitForFinished(5000));
}

TEST_F(InstrumentSimCli, ATakenPortNumberIsRefusedAndKept) {
  ASSERT_TRUE(QDir().mkpath(Map()));
  const QString link = Map() + QStringLiteral("/com7");
  // A link that already exists at COM7 stands for a port the simulator must not take over.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));  // the user's adapter, say
  const Result r = Run({"--port", "7", "--count", "1"});
  EXPECT_NE(r.code, 0);
  EXPECT_TRUE(r.err.contains("COM7")) << r.err.toStdString();
  // The link still points where it did, so the refusal left it alone.
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), QStringLiteral("/dev/null"));
  QProcess p;
  // Start returning exactly 8 shows the free number was used.
  EXPECT_EQ(Start(p, {"--port", "8", "--count", "1"}), 8) << "a free number is used";
  p.waitForFinished(5000);
}

TEST_F(InstrumentSimCli, BadOptionsAreNamedWithStatusTwo) {
  // Each case trips one check. nan and inf fail the finiteness test. 0, 9, 42, 7, 14, 100 and -1
  // are out of range. x and "fast" fail number parsing. A missing value and unknown names fail in
  // the parser, and stray is a positional argument.
  struct Case {
    QStringList args;
    const char* named;
  } cases[] = {
      {{"--rate", "nan"}, "--rate"},
      {{"--rate", "inf"}, "--rate"},
      {{"--rate", "0"}, "--rate"},
      {{"--mode", "9"}, "--mode"},
      {{"--unit", "42"}, "--unit"},
      {{"--unit", "0"}, "--unit"},
      {{"--tamb-mode", "7"}, "--tamb-mode"},
      {{"--length", "14"}, "--length"},
      {{"--port", "100"}, "--port"},
      {{"--pause", "-1"}, "--pause"},
      {{"--count", "x"}, "--count"},
      {{"--bogus", "1"}, "--bogus"},
      {{"--rate"}, "--rate"},
      {{"--rate=fast"}, "--rate"},
      {{"-x"}, "-x"},
      {{"stray"}, "stray"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.named))) << r.err.toStdString();
  }
  // The empty map must still lack a com1 link, since no case should get as far as opening a line.
  EXPECT_FALSE(QFileInfo::exists(Map() + "/com1")) << "nothing was started";
}

TEST_F(InstrumentSimCli, HelpExplainsEveryOptionAndVersionNamesIt) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Result help = Run({option});
    EXPECT_EQ(help.code, 0);
    // Help goes to standard output only.
    EXPECT_EQ(help.err, "");
    for (const char* part :
         {"Usage:", "--port <N>", "--map <DIR>", "--rate <HZ>", "--length <12|13>", "--mode <1|2>",
          "--unit <1..6>", "--tamb-mode <0..2>", "--reject-every <N>", "--pause-every <S>",
          "--pause <S>", "--count <N>", "--duration <S>", "--version",
          // what the numbers mean
          "1 air speed, 2 volume flow", "6 knots", "3 CFM", "1 the dew point (DP)",
          "2 the wet-bulb temperature (WB)"})
      EXPECT_TRUE(help.out.simplified().contains(QLatin1String(part)))  // lines are wrapped
          << part << "\n"
          << help.out.toStdString();
  }
  // Neither help run may create the map folder.
  EXPECT_FALSE(QFileInfo::exists(Map())) << "no port was made";
  const Result version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  // The whole version line is compared against the build's KX_VERSION.
  EXPECT_EQ(version.out, "instrument-sim " KX_VERSION "\n");
}

TEST_F(InstrumentSimCli, AFailedPortSaysWhy) {
  // The map folder cannot be made: a file stands where it should be.
  ASSERT_TRUE(QFile(Map()).open(QIODevice::WriteOnly));
  const Result r = Run({"--count", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.startsWith("instrument-sim: cannot create the port: ")) << r.err.toStdString();
  // The message must go on past its fixed prefix, so a reason is actually printed.
  EXPECT_GT(r.err.trimmed().size(),
            QStringLiteral("instrument-sim: cannot create the port: ").size());
}
