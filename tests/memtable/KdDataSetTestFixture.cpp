/*
 * Builds, in memory, the recorded-data table the cursor tests use: auto-numbered RecId, the DT
 * time stamp, the stored readings, three calculated texts, and ascending and descending DT indexes
 * with the ascending one active. The returned table is not opened; tests call CreateDataSet first.
 * KdTest_AddReading appends through Append, the field setters and Post, so each reading goes
 * through the index order, OnCalcFields, the change log and the post events like a typed record.
 */
#include "KdDataSetTestFixture.h"

std::unique_ptr<TKdMemTable> KdTest_MakeRecordedMemTable() {
  auto t = std::make_unique<TKdMemTable>();
  t->setObjectName("KdMemTable");
  t->AddField("RecId", ftAutoInc);
  t->AddField("DT", ftDateTime)->SetDisplayLabel("Date Time");
  TKdField* y = t->AddField("Y", ftFloat);
  y->SetDisplayLabel("Wind");
  y->SetAlignment(Qt::AlignHCenter);
  t->AddField("ModeS", ftInteger);
  // UMode and UUnit are calculated strings of size 8 and UTamb of size 4, filled by OnCalcFields,
  // not stored from a reading.
  TKdField* mode = t->AddField("UMode", ftString, 8, fkCalculated);
  mode->SetDisplayLabel("Mode");
  mode->SetAlignment(Qt::AlignHCenter);
  t->AddField("iUnit", ftInteger);
  t->AddField("UUnit", ftString, 8, fkCalculated)->SetDisplayLabel("Unit");
  TKdField* tamb = t->AddField("Tamb", ftFloat);
  tamb->SetDisplayLabel("Temp");
  tamb->SetAlignment(Qt::AlignHCenter);
  t->AddField("RH", ftFloat)->SetAlignment(Qt::AlignHCenter);
  t->AddField("ModeT", ftInteger);
  t->AddField("UTamb", ftString, 4, fkCalculated)->SetDisplayLabel("Mode T");
  t->AddIndex("KdMemTableIndex_DT_ASC", "DT");
  t->AddIndex("KdMemTableIndex_DT_DESC", "DT", ixDescending);
  t->SetIndexName("KdMemTableIndex_DT_ASC");
  t->SetCheckRequired(false);
  t->ResourceOptions().SetSilentMode(true);
  // As the reader's own table: the texts follow from these numbers alone.
  for (const char* name : {"ModeS", "iUnit", "ModeT"}) t->FieldByName(name)->SetCalcInput(true);
  // ModeS 1 gives Speed and 2 gives Flow. iUnit is a 1-based index into the list of that mode, and
  // anything out of range gives an empty unit. For example, ModeS 1 with iUnit 3 gives "mil/h",
  // while ModeS 2 with iUnit 5 gives "". ModeT 1 gives DP, 2 gives WB, and any other value gives
  // an empty text.
  t->OnCalcFields = [](TKdDataSet* ds) {
    const int modeS = ds->FieldByName("ModeS")->AsInteger();
    const int unit = ds->FieldByName("iUnit")->AsInteger();
    const int modeT = ds->FieldByName("ModeT")->AsInteger();
    static const char* speed[] = {"m/s", "km/h", "mil/h", "ft/m", "ft/s", "knots"};
    static const char* flow[] = {"CMS", "CMM", "CFM"};
    ds->FieldByName("UMode")->SetAsString(modeS == 1 ? "Speed" : modeS == 2 ? "Flow" : "");
    QString u;
    if (modeS == 1 && unit >= 1 && unit <= 6) u = speed[unit - 1];
    if (modeS == 2 && unit >= 1 && unit <= 3) u = flow[unit - 1];
    ds->FieldByName("UUnit")->SetAsString(u);
    ds->FieldByName("UTamb")->SetAsString(modeT == 1 ? "DP" : modeT == 2 ? "WB" : "");
  };
  return t;
}

void KdTest_AddReading(TKdDataSet& ADataSet, TDateTime ADT, double AY, int AModeS, int AUnit,
                       double ATamb, double ARH, int AModeT) {
  // RecId is never set here, so the auto number supplies it. Post then places the record by the
  // active index.
  ADataSet.Append();
  ADataSet.FieldByName("DT")->SetAsDateTime(ADT);
  ADataSet.FieldByName("Y")->SetAsFloat(AY);
  ADataSet.FieldByName("ModeS")->SetAsInteger(AModeS);
  ADataSet.FieldByName("iUnit")->SetAsInteger(AUnit);
  ADataSet.FieldByName("RH")->SetAsFloat(ARH);
  ADataSet.FieldByName("Tamb")->SetAsFloat(ATamb);
  ADataSet.FieldByName("ModeT")->SetAsInteger(AModeT);
  ADataSet.Post();
}
