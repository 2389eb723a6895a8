// Memory of the recorded-data table's rows: appends 1,000,000 rows of its shape (8 columns, one
// value version each, as after the merge that follows every post) and reports the heap they
// take, bookkeeping included. The last line is "bytes_per_row <n>".
#include <malloc.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "KdDsManager.h"

namespace {

size_t HeapInUse() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;  // small blocks in use plus mapped blocks
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;

  TKdDsManager manager;
  manager.SetUpdatesRegistry(true);
  TKdDsTable* table = manager.Tables()->AddTable(QStringLiteral("KdMemTable"));
  table->SetMinimumCapacity(50);
  const struct {
    const char* Name;
    TKdDataType Type;
  } columns[] = {{"RecId", dtInt32}, {"DT", dtDateTime}, {"Y", dtDouble},  {"ModeS", dtInt32},
                 {"iUnit", dtInt32}, {"Tamb", dtDouble}, {"RH", dtDouble}, {"ModeT", dtInt32}};
  for (const auto& c : columns) table->Columns()->AddColumn(QString::fromLatin1(c.Name), c.Type);
  table->Columns()->Column(0)->SetAutoIncrement(true);

  const size_t before = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  TDateTime dt = 41193.5;
  for (int i = 0; i < rows; ++i) {
    TKdDsRow* row = table->NewRow();  // RecId numbered by the table
    row->SetValue(1, dt);
    row->SetValue(2, 1.25 + i % 100);
    row->SetValue(3, 1);
    row->SetValue(4, 2);
    row->SetValue(5, 21.5);
    row->SetValue(6, 45.0);
    row->SetValue(7, i % 3);
    table->AddRow(row);
    table->AcceptChanges();  // the link merges the change log after every post
    dt += 1.0 / 86400.0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t after = HeapInUse();

  const size_t bytes = after - before;
  std::printf("rows %d\n", table->RowCount());
  std::printf("row_object_bytes %zu\n", sizeof(TKdDsRow));
  std::printf("value_buffer_bytes %u\n", table->Layout().FixedSize);
  std::printf("append_s %.3f\n", seconds);
  std::printf("heap_bytes %zu\n", bytes);
  std::printf("bytes_per_row %.1f\n", double(bytes) / rows);
  return 0;
}
