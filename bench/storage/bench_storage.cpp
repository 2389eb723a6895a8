// Saving and loading 1,000,000 rows of the recorded-data table in the ".dat" and ".xml" formats,
// through the memory table as the program does it; as references, the same rows inserted into an
// SQLite file in one transaction and read back, and a raw write of as many bytes as the ".dat"
// file has. The output ends with the lines dat_save_s, dat_load_s, xml_save_s, xml_load_s,
// sqlite_insert_s, sqlite_read_s and raw_write_s, each followed by seconds: the median of
// [runs] runs (3 unless given), so that one stall of the machine does not decide a figure. Every
// write starts on a new file with the disk at rest, and every load fills a new table in fresh
// memory, as a first one does.
//   bench_storage [rows] [folder] [runs]
// With BENCH_ALL set, every run's time goes to standard error as well.
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "KdCompClient.h"
#include "KdFileStream.h"

namespace {

struct TReading {
  TDateTime DT;
  double Y;
  int ModeS, Unit;
  double Tamb, RH;
  int ModeT;
};

TReading ReadingOf(int AIndex) {
  return {41193.5 + AIndex / 86400.0, 20.0 + (AIndex % 1000) * 0.01, 1 + AIndex % 2, 1 + AIndex % 3,
          21.5 + (AIndex % 50) * 0.1, 45.2 + (AIndex % 30) * 0.5,    AIndex % 3};
}

// The recorded-data table's stored fields and its ascending index.
std::unique_ptr<TKdMemTable> NewTable() {
  auto t = std::make_unique<TKdMemTable>();
  t->setObjectName(QStringLiteral("KdMemTable"));
  t->AddField(QStringLiteral("RecId"), ftAutoInc);
  t->AddField(QStringLiteral("DT"), ftDateTime)->SetDisplayLabel(QStringLiteral("Date Time"));
  t->AddField(QStringLiteral("Y"), ftFloat)->SetDisplayLabel(QStringLiteral("Wind"));
  t->AddField(QStringLiteral("ModeS"), ftInteger);
  t->AddField(QStringLiteral("iUnit"), ftInteger);
  t->AddField(QStringLiteral("Tamb"), ftFloat)->SetDisplayLabel(QStringLiteral("Temp"));
  t->AddField(QStringLiteral("RH"), ftFloat);
  t->AddField(QStringLiteral("ModeT"), ftInteger);
  t->AddIndex(QStringLiteral("KdMemTableIndex_DT_ASC"), QStringLiteral("DT"));
  t->AddIndex(QStringLiteral("KdMemTableIndex_DT_DESC"), QStringLiteral("DT"), ixDescending);
  t->SetIndexName(QStringLiteral("KdMemTableIndex_DT_ASC"));
  t->SetCheckRequired(false);
  t->ResourceOptions().SetSilentMode(true);
  return t;
}

double Seconds(const std::function<void()>& AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Runs = 3;

// Before a timed write: the file gone and every earlier write on the disk, so that no run waits
// for the one before it (each save syncs its file).
void Settle(const QString& AFileName) {
  QFile::remove(AFileName);
  ::sync();
}

// The median time of Runs runs of AWork; ABefore (not timed) runs before each.
double MedianSeconds(const std::function<void()>& AWork,
                     const std::function<void()>& ABefore = {}) {
  std::vector<double> times;
  for (int i = 0; i < Runs; ++i) {
    if (ABefore) ABefore();
    times.push_back(Seconds(AWork));
  }
  if (std::getenv("BENCH_ALL")) {
    for (double t : times) std::fprintf(stderr, "%.3f ", t);
    std::fprintf(stderr, "\n");
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Loads AFileName Runs times, each into a table of its own kept until all ran.
double MedianLoadSeconds(const QString& AFileName, int ARows, const char* AWhat) {
  std::vector<std::unique_ptr<TKdMemTable>> loaded;
  return MedianSeconds(
      [&] {
        loaded.back()->LoadFromFile(AFileName, sfAuto);
        if (loaded.back()->RecordCount() != ARows) {
          std::fprintf(stderr, "%s: %d rows read\n", AWhat, loaded.back()->RecordCount());
          std::exit(1);
        }
      },
      [&] { loaded.push_back(NewTable()); });
}

void Check(int ARc, sqlite3* ADb, const char* AWhat) {
  if (ARc == SQLITE_OK || ARc == SQLITE_DONE || ARc == SQLITE_ROW) return;
  std::fprintf(stderr, "sqlite %s: %s\n", AWhat, sqlite3_errmsg(ADb));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  Runs = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
  QTemporaryDir temp;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
  QDir().mkpath(folder);
  const QString datName = folder + QStringLiteral("/bench.dat");
  const QString xmlName = folder + QStringLiteral("/bench.xml");
  const QString sqlName = folder + QStringLiteral("/bench.sqlite");
  const QString rawName = folder + QStringLiteral("/bench.raw");

  // The rows, appended and merged as the program records them.
  auto table = NewTable();
  table->CreateDataSet();
  table->DisableControls();
  for (int i = 0; i < rows; ++i) {
    const TReading r = ReadingOf(i);
    table->Append();
    table->Field(1)->SetAsDateTime(r.DT);
    table->Field(2)->SetAsFloat(r.Y);
    table->Field(3)->SetAsInteger(r.ModeS);
    table->Field(4)->SetAsInteger(r.Unit);
    table->Field(5)->SetAsFloat(r.Tamb);
    table->Field(6)->SetAsFloat(r.RH);
    table->Field(7)->SetAsInteger(r.ModeT);
    table->Post();
    table->MergeChangeLog();
  }
  table->EnableControls();

  const double datSave =
      MedianSeconds([&] { table->SaveToFile(datName, sfBinary); }, [&] { Settle(datName); });
  const qint64 datBytes = QFileInfo(datName).size();
  const double datLoad = MedianLoadSeconds(datName, rows, "dat");
  const double xmlSave =
      MedianSeconds([&] { table->SaveToFile(xmlName, sfXML); }, [&] { Settle(xmlName); });
  const qint64 xmlBytes = QFileInfo(xmlName).size();
  const double xmlLoad = MedianLoadSeconds(xmlName, rows, "xml");
  table.reset();

  // SQLite: one transaction of inserts into a new file, then every row read back.
  sqlite3* db = nullptr;
  const double sqlInsert = MedianSeconds(
      [&] {
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO KdMemTable VALUES (?,?,?,?,?,?,?,?)", -1, &st,
                                 nullptr),
              db, "prepare");
        for (int i = 0; i < rows; ++i) {
          const TReading r = ReadingOf(i);
          sqlite3_bind_int(st, 1, i + 1);
          sqlite3_bind_double(st, 2, r.DT);
          sqlite3_bind_double(st, 3, r.Y);
          sqlite3_bind_int(st, 4, r.ModeS);
          sqlite3_bind_int(st, 5, r.Unit);
          sqlite3_bind_double(st, 6, r.Tamb);
          sqlite3_bind_double(st, 7, r.RH);
          sqlite3_bind_int(st, 8, r.ModeT);
          Check(sqlite3_step(st), db, "insert");
          sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
      },
      [&] {
        if (db) sqlite3_close(db);
        Settle(sqlName);
        Check(sqlite3_open(QFile::encodeName(sqlName).constData(), &db), db, "open");
        Check(sqlite3_exec(db,
                           "CREATE TABLE KdMemTable (RecId INTEGER PRIMARY KEY, DT REAL, Y REAL, "
                           "ModeS INTEGER, "
                           "iUnit INTEGER, Tamb REAL, RH REAL, ModeT INTEGER)",
                           nullptr, nullptr, nullptr),
              db, "create");
      });
  sqlite3_close(db);
  std::vector<TReading> back;
  back.reserve(size_t(rows));
  const double sqlRead = MedianSeconds(
      [&] {
        sqlite3* rdb = nullptr;
        Check(sqlite3_open(QFile::encodeName(sqlName).constData(), &rdb), rdb, "open");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(rdb, "SELECT * FROM KdMemTable", -1, &st, nullptr), rdb,
              "prepare");
        while (sqlite3_step(st) == SQLITE_ROW)
          back.push_back({sqlite3_column_double(st, 1), sqlite3_column_double(st, 2),
                          sqlite3_column_int(st, 3), sqlite3_column_int(st, 4),
                          sqlite3_column_double(st, 5), sqlite3_column_double(st, 6),
                          sqlite3_column_int(st, 7)});
        sqlite3_finalize(st);
        sqlite3_close(rdb);
        if (back.size() != size_t(rows)) {
          std::fprintf(stderr, "sqlite: %zu rows read\n", back.size());
          std::exit(1);
        }
      },
      [&] { back.clear(); });

  // A raw write of as many bytes in 32 KiB pieces, through the file stream the storages write
  // with (a temporary file put in place at the end), so that only the encoding differs.
  const double rawWrite = MedianSeconds(
      [&] {
        TKdFileStream raw(rawName, TKdFileStream::fmCreate);
        std::vector<char> chunk(32768, 'x');
        for (qint64 left = datBytes; left > 0; left -= qint64(chunk.size()))
          raw.Device()->write(chunk.data(), std::min<qint64>(left, qint64(chunk.size())));
        raw.Commit();
      },
      [&] { Settle(rawName); });

  std::printf("rows %d\n", rows);
  std::printf("dat_bytes %lld\n", static_cast<long long>(datBytes));
  std::printf("xml_bytes %lld\n", static_cast<long long>(xmlBytes));
  std::printf("dat_save_s %.3f\n", datSave);
  std::printf("dat_load_s %.3f\n", datLoad);
  std::printf("xml_save_s %.3f\n", xmlSave);
  std::printf("xml_load_s %.3f\n", xmlLoad);
  std::printf("sqlite_insert_s %.3f\n", sqlInsert);
  std::printf("sqlite_read_s %.3f\n", sqlRead);
  std::printf("raw_write_s %.3f\n", rawWrite);
  return 0;
}
