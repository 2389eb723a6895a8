/*
 * Exports a data set to a file through a modal dialog. An editable table model holds one
 * definition row per field: column title, field number, size, export flag and quote flag. The
 * model is filled from the data set and validated before a CSV export, so that each exported
 * column names a field and an unquoted numeric column cannot contain the delimiter. The format and
 * extension combos come from a file-dialog filter string; per format index, the form storage
 * remembers the chosen extension and the header switch. The writers stream into a save file that
 * replaces the target only on commit. KxExport_ShowModal reuses one dialog, feeds it the request,
 * runs it and reports the outcome and the final file name.
 */
#include "UDxExport.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>

#include "KxAppIniFileStorage.h"
#include "KxComponent.h"
#include "KxDialogs.h"
#include "KxFormStorage.h"
#include "KxGuard.h"
#include "KxLib.h"
#include "KxScreen.h"
#include "KxStr_Helper.h"
#include "KxSys_Folders.h"
#include "KxSys_Helper.h"
#include "KxViewsModules.h"
#include "UDmKxBasic.h"

// A QPointer, so it reads as null if the dialog is deleted elsewhere, and KxExport_ShowModal then
// creates a new one.
QPointer<TFrmDxExport> FrmDxExport;

namespace {

// Set by every construction and cleared by every destruction; a second construction shows the
// error box and still builds the dialog.
bool GInstanceExists = false;

// %1 receives the full target path.
const QString kQuestionOverwrite = QStringLiteral(
    "The file \r\n\r\n%1\r\n\r\nalready exists:\r\n\r\nDo you want to overwrite this file with the "
    "exported "
    "document ?");

void Log(const QObject* AComponent, const QString& AMsg) {
  if (KxSys_GlobalHelper) KxSys_GlobalHelper->SysLog_Add(AComponent, QString(), AMsg);
}

// The writers' catch blocks mark the export as failed and rethrow this exception to the caller.
[[noreturn]] void WriteError(const QString& AFileName, const QString& AReason) {
  throw std::runtime_error(
      QStringLiteral("File \"%1\" could not be written: %2").arg(AFileName, AReason).toStdString());
}

// The folder part of a full name with its trailing separator, and the name part.
QString FolderPart(const QString& AName) {
  // Both helpers split at the last KxStr_PathDelim. Without one, lastIndexOf gives -1, so the
  // folder part is empty and the name part is the whole text.
  return AName.left(AName.lastIndexOf(KxStr_PathDelim) + 1);
}
QString NamePart(const QString& AName) { return AName.mid(AName.lastIndexOf(KxStr_PathDelim) + 1); }

// Buffered output to a file that replaces the target only when everything was written.
class TAtomicTextFile {
 public:
  // QSaveFile writes to a temporary file. If the object is destroyed without a successful Commit,
  // for example while an exception unwinds, the target file is left as it was.
  explicit TAtomicTextFile(const QString& AFileName) : FFile(AFileName) {
    if (!FFile.open(QIODevice::WriteOnly)) WriteError(AFileName, FFile.errorString());
  }
  // Text is encoded as UTF-8 and buffered, and goes to the file only once the buffer holds at
  // least kChunk bytes.
  void Append(const QString& AText) {
    const QByteArray bytes = AText.toUtf8();
    FBuffer.Append(bytes.constData(), size_t(bytes.size()));
    Spill();
  }
  // The bytes not yet written, to be appended to directly; Spill after each line.
  TKdTextBuffer& Buffer() { return FBuffer; }
  // Example: a buffer of 70000 bytes is at or over 65536 and is flushed; 60000 stays buffered.
  void Spill() {
    if (FBuffer.Size() >= kChunk) Flush();
  }
  void Write(const QByteArray& ABytes) {
    // Buffered text is flushed first, so the bytes keep their order in the file.
    Flush();
    if (FFile.write(ABytes) != ABytes.size()) WriteError(FFile.fileName(), FFile.errorString());
  }
  void Commit() {
    // A failed commit throws, and the target keeps its old content.
    Flush();
    if (!FFile.commit()) WriteError(FFile.fileName(), FFile.errorString());
  }

 private:
  // Pieces that stay in the cache while they are made and written.
  static constexpr size_t kChunk = 1 << 16;
  void Flush() {
    if (FBuffer.Size() == 0) return;
    // A short write throws before Clear, so no buffered bytes are silently dropped.
    if (FFile.write(FBuffer.Data(), qint64(FBuffer.Size())) != qint64(FBuffer.Size()))
      WriteError(FFile.fileName(), FFile.errorString());
    FBuffer.Clear();
  }
  QSaveFile FFile;
  TKdTextBuffer FBuffer;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The column definition

bool KxExport_IsQuotedType(TKdFieldType AType) {
  // Text, memo, date and time types are quoted by default; all other types, numbers among them,
  // are written bare.
  switch (AType) {
    case ftString:
    case ftWideString:
    case ftMemo:
    case ftWideMemo:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
      return true;
    default:
      return false;
  }
}

void TKxExportDefModel::SetRows(const QVector<TKxExportColumnDef>& ARows) {
  // A full reset, because the new rows can differ in count and content from the old ones.
  beginResetModel();
  FRows = ARows;
  endResetModel();
}

void TKxExportDefModel::AppendRow() {
  beginInsertRows(QModelIndex(), int(FRows.size()), int(FRows.size()));
  TKxExportColumnDef def;
  // The other fields keep TKxExportColumnDef's defaults.
  def.Export = false;  // a new row exports nothing until it names a field
  FRows.append(def);
  endInsertRows();
}

int TKxExportDefModel::rowCount(const QModelIndex& AParent) const {
  // A flat table: only the invisible root has rows, and no cell has children.
  return AParent.isValid() ? 0 : int(FRows.size());
}

int TKxExportDefModel::columnCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : colCount;
}

QVariant TKxExportDefModel::data(const QModelIndex& AIndex, int ARole) const {
  if (!AIndex.isValid() || AIndex.row() >= FRows.size()) return QVariant();
  const TKxExportColumnDef& d = FRows[AIndex.row()];
  // Text columns answer the display and edit roles; the two flag columns answer only the
  // check-state role, and a negative field number is shown as an empty cell.
  const bool text = ARole == Qt::DisplayRole || ARole == Qt::EditRole;
  switch (AIndex.column()) {
    case colColumn:
      return text ? QVariant(d.Column) : QVariant();
    case colFieldNo:
      return text ? (d.FieldNo < 0 ? QVariant() : QVariant(d.FieldNo)) : QVariant();
    case colSize:
      return text ? QVariant(d.Size) : QVariant();
    case colExport:
      return ARole == Qt::CheckStateRole ? QVariant(d.Export ? Qt::Checked : Qt::Unchecked)
                                         : QVariant();
    case colUseQuote:
      return ARole == Qt::CheckStateRole ? QVariant(d.UseQuote ? Qt::Checked : Qt::Unchecked)
                                         : QVariant();
    default:
      return QVariant();
  }
}

bool TKxExportDefModel::setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole) {
  if (!AIndex.isValid() || AIndex.row() >= FRows.size()) return false;
  TKxExportColumnDef& d = FRows[AIndex.row()];
  bool ok = true;
  switch (AIndex.column()) {
    case colColumn:
      if (ARole != Qt::EditRole) return false;
      // Keeps the title at 20 characters, the same limit SetExportDataSet applies to field labels.
      d.Column = AValue.toString().left(20);  // a string field of 20 characters
      break;
    case colFieldNo:
    case colSize: {
      if (ARole != Qt::EditRole) return false;
      // Empty text stores -1, non-numeric text such as "abc" is rejected with the row unchanged,
      // and Size is raised to at least 0. So clearing FieldNo gives -1, which names no field, and
      // clearing Size gives 0.
      const QString s = AValue.toString().trimmed();
      int v = -1;
      if (!s.isEmpty()) v = s.toInt(&ok);
      if (!ok) return false;
      (AIndex.column() == colFieldNo ? d.FieldNo : d.Size) =
          AIndex.column() == colSize ? std::max(v, 0) : v;
      break;
    }
    case colExport:
    case colUseQuote:
      if (ARole != Qt::CheckStateRole) return false;
      (AIndex.column() == colExport ? d.Export : d.UseQuote) = AValue.toInt() == Qt::Checked;
      break;
    default:
      return false;
  }
  emit dataChanged(AIndex, AIndex);
  return true;
}

Qt::ItemFlags TKxExportDefModel::flags(const QModelIndex& AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The flag columns are toggled by check box and cannot be edited as text; the others are edited
  // as text.
  if (AIndex.column() == colExport || AIndex.column() == colUseQuote)
    f |= Qt::ItemIsUserCheckable;
  else
    f |= Qt::ItemIsEditable;
  return f;
}

QVariant TKxExportDefModel::headerData(int ASection, Qt::Orientation AOrientation,
                                       int ARole) const {
  if (ARole != Qt::DisplayRole) return QVariant();
  // Vertical headers number the rows from 1.
  if (AOrientation == Qt::Vertical) return ASection + 1;
  static const char* const names[colCount] = {"Column", "FieldNo", "Size", "Export", "UseQuote"};
  return ASection >= 0 && ASection < colCount ? QString::fromLatin1(names[ASection]) : QVariant();
}

QString KxExport_ColumnDefProblem(const QVector<TKxExportColumnDef>& ADefs,
                                  const TKdDataSet* ADataSet) {
  const int fields = ADataSet ? ADataSet->FieldCount() : 0;
  for (qsizetype i = 0; i < ADefs.size(); ++i) {
    const TKxExportColumnDef& d = ADefs[i];
    // Rows that are not exported are ignored. A null data set counts as zero fields, so any
    // exported row is reported; the message numbers rows from 1.
    if (d.Export && (d.FieldNo < 0 || d.FieldNo >= fields))
      return QStringLiteral("The export column %1 \"%2\" names no field of the table.")
          .arg(i + 1)
          .arg(d.Column);
  }
  return QString();
}

bool KxExport_DelimiterInNumbers(const QString& ADelimiter, const TKdField& AField,
                                 const QLocale& ALocale) {
  // Examples: "," for a fractional field under a locale whose decimal point is "," gives true; ","
  // for a whole-number field gives false; "-" for a whole-number field gives true. Other field
  // types always give false.
  if (ADelimiter.isEmpty()) return false;
  // Whole numbers are written with ASCII digits and a minus.
  QString chars = QStringLiteral("0123456789-");
  if (KdField_IsFractional(AField.DataType())) {
    for (int digit = 0; digit <= 9; ++digit) chars += ALocale.toString(digit);
    chars += ALocale.decimalPoint() + ALocale.negativeSign() + ALocale.positiveSign() +
             ALocale.exponential() + ALocale.exponential().toUpper() + ALocale.toString(qInf()) +
             ALocale.toString(qQNaN());
  } else if (!KdField_IsWholeNumber(AField.DataType())) {
    return false;
  }
  // A number's text holds nothing else, so only a delimiter made of these characters alone can
  // stand inside one.
  for (const QChar c : ADelimiter)
    if (!chars.contains(c)) return false;
  return true;
}

QString KxExport_DelimiterProblem(const QVector<TKxExportColumnDef>& ADefs,
                                  const TKdDataSet* ADataSet, const QString& ADelimiter,
                                  const QString& AQuote) {
  // With a quote entered, DoExport_CSV encloses such numbers in it, so there is nothing to report.
  if (!ADataSet || !AQuote.isEmpty()) return QString();
  for (const TKxExportColumnDef& d : ADefs) {
    // Quoted, unexported and invalid rows are skipped; invalid rows are
    // KxExport_ColumnDefProblem's concern.
    if (!d.Export || d.UseQuote || d.FieldNo < 0 || d.FieldNo >= ADataSet->FieldCount()) continue;
    if (KxExport_DelimiterInNumbers(ADelimiter, *ADataSet->Field(d.FieldNo), ADataSet->Locale()))
      return QStringLiteral(
                 "The delimiter \"%1\" can stand inside the numbers of the column \"%2\". Enter "
                 "a quote to enclose them, or choose another delimiter.")
          .arg(ADelimiter, d.Column);
  }
  return QString();
}

// ---------------------------------------------------------------------------------------------
// The window

TFrmDxExport::TFrmDxExport(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FrmDxExport"));
  KxComponent_SetOwner(this, AOwner);
  // The box warns about a second instance, but construction goes on and the flag stays set.
  if (GInstanceExists) {
    KxBase_Splash(false);
    KxDialogs().MessageDlg(QStringLiteral("DmKxBasic: Module already loaded"), TMsgDlgType::mtError,
                           mbOK);
  }
  GInstanceExists = true;
  setWindowTitle(QStringLiteral("Export document:"));
  setFont(QFont(QStringLiteral("Tahoma")));

  // Widgets.
  auto* settings = new QGroupBox(QStringLiteral("Settings:"), this);
  cxTextEditDelimiter = new QLineEdit(QStringLiteral(";"), settings);
  cxTextEditQuote = new QLineEdit(QStringLiteral("\""), settings);
  cxComboBoxFormat = new QComboBox(settings);
  cxCheckBoxExportHeader = new QCheckBox(QStringLiteral("Export with header"), settings);
  cxCheckBoxExportHeader->setChecked(true);
  ClientDataSetExportDef = new TKxExportDefModel(this);
  cxGridExportDef = new QTableView(settings);
  cxGridExportDef->setModel(ClientDataSetExportDef);
  cxGridExportDef->horizontalHeader()->setStretchLastSection(true);
  cxGridExportDef->verticalHeader()->setDefaultSectionSize(cxGridExportDef->fontMetrics().height() +
                                                           6);
  auto* settingsRow = new QHBoxLayout;
  const auto addLabelled = [](QHBoxLayout* ARow, const QString& ACaption, QWidget* AWidget,
                              QWidget* AParent) {
    auto* label = new QLabel(ACaption, AParent);
    label->setBuddy(AWidget);
    ARow->addWidget(label);
    ARow->addWidget(AWidget);
  };
  cxTextEditDelimiter->setMaximumWidth(60);
  cxTextEditQuote->setMaximumWidth(60);
  addLabelled(settingsRow, QStringLiteral("Delimiter:"), cxTextEditDelimiter, settings);
  addLabelled(settingsRow, QStringLiteral("Quote:"), cxTextEditQuote, settings);
  addLabelled(settingsRow, QStringLiteral("Format:"), cxComboBoxFormat, settings);
  cxComboBoxFormat->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  settingsRow->addWidget(cxCheckBoxExportHeader);
  settingsRow->addStretch(1);
  auto* settingsLayout = new QVBoxLayout(settings);
  settingsLayout->addLayout(settingsRow);
  settingsLayout->addWidget(cxGridExportDef, 1);

  auto* target = new QGroupBox(QStringLiteral("Target file:"), this);
  cxTextEditFileName = new QLineEdit(target);
  cxTextEditFileName->setToolTip(QStringLiteral("Enter the desired filename here"));
  cxComboBoxExt = new QComboBox(target);
  cxComboBoxExt->setToolTip(QStringLiteral("Chosse file formats extension options"));
  cxButtonLoadPath = new QPushButton(QStringLiteral("..."), target);
  cxButtonLoadPath->setFixedWidth(32);
  cxTextEditFilePath = new QLineEdit(target);
  cxTextEditFilePath->setToolTip(QStringLiteral("Enter the desired file path"));
  cxCheckBoxOpenAfter = new QCheckBox(QStringLiteral("Active"), target);
  auto* targetLayout = new QGridLayout(target);
  targetLayout->addWidget(new QLabel(QStringLiteral("Filename:"), target), 0, 0);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(cxTextEditFileName, 1);
  nameRow->addWidget(new QLabel(QStringLiteral("Ext.:"), target));
  nameRow->addWidget(cxComboBoxExt);
  nameRow->addWidget(cxButtonLoadPath);
  targetLayout->addLayout(nameRow, 0, 1);
  targetLayout->addWidget(new QLabel(QStringLiteral("File path:"), target), 1, 0);
  targetLayout->addWidget(cxTextEditFilePath, 1, 1);
  targetLayout->addWidget(new QLabel(QStringLiteral("Open after"), target), 2, 0);
  targetLayout->addWidget(cxCheckBoxOpenAfter, 2, 1);

  cxProgressBarExport = new QProgressBar(this);
  cxProgressBarExport->setTextVisible(false);
  cxButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cxButtonExport = new QPushButton(QStringLiteral("E&xport"), this);
  cxButtonExport->setToolTip(QStringLiteral("Export the document"));
  cxButtonExport->setDefault(true);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(cxProgressBarExport, 1);
  bottom->addWidget(cxButtonCancel);
  bottom->addWidget(cxButtonExport);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(settings, 1);
  layout->addWidget(target);
  layout->addLayout(bottom);
  resize(560, 480);

  KxFormStorage1 = new TKxFormStorage(this);
  KxFormStorage1->SetAppStoragePath(QStringLiteral("%FORM_NAME%\\"));
  KxFormStorage1->StoredProps = {QStringLiteral("cxTextEditDelimiter.Text"),
                                 QStringLiteral("cxTextEditQuote.Text"),
                                 QStringLiteral("cxCheckBoxOpenAfter.Checked")};

  // The stored property paths and the storage refer to widgets by these object names.
  cxTextEditDelimiter->setObjectName(QStringLiteral("cxTextEditDelimiter"));
  cxTextEditQuote->setObjectName(QStringLiteral("cxTextEditQuote"));
  cxComboBoxFormat->setObjectName(QStringLiteral("cxComboBoxFormat"));
  cxCheckBoxExportHeader->setObjectName(QStringLiteral("cxCheckBoxExportHeader"));
  cxGridExportDef->setObjectName(QStringLiteral("cxGridExportDef"));
  ClientDataSetExportDef->setObjectName(QStringLiteral("ClientDataSetExportDef"));
  cxTextEditFileName->setObjectName(QStringLiteral("cxTextEditFileName"));
  cxComboBoxExt->setObjectName(QStringLiteral("cxComboBoxExt"));
  cxButtonLoadPath->setObjectName(QStringLiteral("cxButtonLoadPath"));
  cxTextEditFilePath->setObjectName(QStringLiteral("cxTextEditFilePath"));
  cxCheckBoxOpenAfter->setObjectName(QStringLiteral("cxCheckBoxOpenAfter"));
  cxProgressBarExport->setObjectName(QStringLiteral("cxProgressBarExport"));
  cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
  cxButtonExport->setObjectName(QStringLiteral("cxButtonExport"));
  KxFormStorage1->setObjectName(QStringLiteral("KxFormStorage1"));

  // Connections.
  connect(cxComboBoxFormat, &QComboBox::currentIndexChanged, this,
          KxGuarded("cxComboBoxFormatPropertiesChange",
                    [this](int) { cxComboBoxFormatPropertiesChange(); }));
  connect(
      cxComboBoxExt, &QComboBox::currentIndexChanged, this,
      KxGuarded("cxComboBoxExtPropertiesChange", [this](int) { cxComboBoxExtPropertiesChange(); }));
  connect(cxCheckBoxExportHeader, &QCheckBox::toggled, this,
          KxGuarded("cxCheckBoxExportHeaderPropertiesChange",
                    [this](bool) { cxCheckBoxExportHeaderPropertiesChange(); }));
  connect(cxButtonLoadPath, &QPushButton::clicked, this,
          KxGuarded("cxButtonLoadPathClick", [this](bool) { cxButtonLoadPathClick(); }));
  connect(cxButtonExport, &QPushButton::clicked, this,
          KxGuarded("cxButtonExportClick", [this](bool) { cxButtonExportClick(); }));
  connect(cxButtonCancel, &QPushButton::clicked, this,
          KxGuarded("cxButtonCancelClick", [this](bool) { reject(); }));
  // Insert appends an empty definition row only while the grid itself has focus.
  auto* append = new QShortcut(QKeySequence(Qt::Key_Insert), cxGridExportDef);
  append->setContext(Qt::WidgetShortcut);
  connect(append, &QShortcut::activated, this,
          KxGuarded("cxGridExportDefAppend", [this] { ClientDataSetExportDef->AppendRow(); }));
  // Both handlers are assigned before FormCreate registers the storage.
  KxFormStorage1->OnRestorePlacement = [this](QObject*) { KxFormStorage1RestorePlacement(); };
  KxFormStorage1->OnSavePlacement = [this](QObject*) { KxFormStorage1SavePlacement(); };

  Log(this, QStringLiteral("In Create"));
  FormCreate();
}

TFrmDxExport::~TFrmDxExport() {
  FormDestroy();
  GInstanceExists = false;
}

void TFrmDxExport::FormCreate() {
  // The settings go to the basic data module's INI storage, wherever the application keeps it.
  KxLib_FormStorage_FormCreate(KxLib_AppOwner(), KxFormStorage1);
  Log(this, QStringLiteral("in FormCreate"));
  KxLib_FormStorage_FormCreate(nullptr, KxFormStorage1);
}

void TFrmDxExport::FormDestroy() {
  Log(this, QStringLiteral("in FormDestroy"));
  KxLib_FormStorage_FormDestroy(KxFormStorage1);
}

void TFrmDxExport::KxFormStorage1RestorePlacement() {
  Log(this, QStringLiteral("In RestorePlacement"));
  // The settings in one row are wider than a small or scaled screen: "Export with header" goes
  // below them. The settings storage then fits the window.
  auto* settings = qobject_cast<QBoxLayout*>(cxCheckBoxExportHeader->parentWidget()->layout());
  // The settings group's vertical layout holds the option row as item 0. The check box is moved to
  // index 1, below that row and above the grid, and only while it is still in the row, so a
  // repeated restore moves it once.
  auto* row = settings ? qobject_cast<QBoxLayout*>(settings->itemAt(0)->layout()) : nullptr;
  if (row && row->indexOf(cxCheckBoxExportHeader) >= 0 &&
      KxScreen_MinimumSize(this).width() > KxScreen_WindowRoom(this).width()) {
    row->removeWidget(cxCheckBoxExportHeader);
    settings->insertWidget(1, cxCheckBoxExportHeader);
  }
}

void TFrmDxExport::KxFormStorage1SavePlacement() { Log(this, QStringLiteral("In FormPlacement")); }

// ---- properties ----

void TFrmDxExport::SetExportDataSet(TKdDataSet* AValue) {
  // Passing the same data set again keeps the user's edits to the definition rows.
  if (AValue == FExportDataSet) return;
  FExportDataSet = AValue;
  QVector<TKxExportColumnDef> rows;
  if (AValue)
    for (int i = 0; i < AValue->FieldCount(); ++i) {
      const TKdField* f = AValue->Field(i);
      TKxExportColumnDef d;
      d.Column = f->DisplayLabel().left(20);
      d.FieldNo = i;
      d.Size = f->DataSize();
      // By default every field except RecId is exported, and only text and date/time fields are
      // quoted.
      d.Export = f->FieldName() != QLatin1String("RecId");
      d.UseQuote = KxExport_IsQuotedType(f->DataType());
      rows.append(d);
    }
  ClientDataSetExportDef->SetRows(rows);
}

QString TFrmDxExport::ExportFileName() const {
  // The trailing separator is added to the folder only when it is missing, so "C:\exp" and
  // "C:\exp\" give the same full name.
  return KxStr_IncludeTrailingBackslash(cxTextEditFilePath->text()) + cxTextEditFileName->text();
}

void TFrmDxExport::SetExportFileName(const QString& AValue) {
  // Compares the raw texts so that an unchanged value leaves the user's edits in place; otherwise
  // the value is split at its last separator.
  if (cxTextEditFilePath->text() + cxTextEditFileName->text() == AValue) return;
  cxTextEditFilePath->setText(FolderPart(AValue));
  cxTextEditFileName->setText(NamePart(AValue));
}

void TFrmDxExport::SetExportFileFilter(const QString& AValue) {
  FExportFileFilter = AValue;
  FFilling = true;
  cxComboBoxFormat->clear();
  cxComboBoxExt->clear();
  FFilling = false;
  FExportFilterFormats.clear();
  FExportFilterFormatsOpts.clear();
  // The filter alternates description and pattern: "CSV (*.csv)|*.csv|All|*.*" gives the pairs
  // (CSV (*.csv), *.csv) and (All, *.*), and the *.* pair is dropped.
  const QStringList lines =
      KxStr_ReplaceAll(AValue, QStringLiteral("|"), QStringLiteral("\n")).split(QLatin1Char('\n'));
  for (qsizetype i = 1; i < lines.size(); i += 2) {
    if (lines[i] == QLatin1String("*.*")) continue;
    FExportFilterFormats.append(lines[i - 1]);
    FExportFilterFormatsOpts.append(lines[i]);
  }
  // Adding items to an empty combo makes index 0 current and emits while FFilling silences the
  // handler. The following setCurrentIndex(0) then changes nothing, so the handler is called
  // directly.
  FFilling = true;
  cxComboBoxFormat->addItems(FExportFilterFormats);
  FFilling = false;
  if (!FExportFilterFormats.isEmpty()) {
    cxComboBoxFormat->setCurrentIndex(0);
    cxComboBoxFormatPropertiesChange();
  }
}

// ---- handlers ----

void TFrmDxExport::cxComboBoxFormatPropertiesChange() {
  if (FFilling) return;
  const int i = cxComboBoxFormat->currentIndex();
  if (i < 0 || i >= FExportFilterFormats.size()) return;
  const QString n = QString::number(i);
  {
    // The signal is blocked so that the toggle handler does not write the value straight back.
    const QSignalBlocker block(cxCheckBoxExportHeader);
    cxCheckBoxExportHeader->setChecked(
        KxFormStorage1->ReadBoolean(QStringLiteral("LastHX") + n, true));
  }
  FFilling = true;
  cxComboBoxExt->clear();
  QString pattern = FExportFilterFormatsOpts[i];
  // Each pass takes the next ";"-separated token off the pattern and strips a leading "*":
  // "*.csv;*.txt" gives ".csv" and ".txt".
  while (!pattern.isEmpty()) {
    QString ext = KxStr_ExtractToken(pattern, 0, QStringLiteral(";"), QString(), true);
    if (ext.startsWith(QLatin1Char('*'))) ext.remove(0, 1);
    cxComboBoxExt->addItem(ext);
  }
  FFilling = false;
  if (cxComboBoxExt->count() > 0) {
    const int ext = KxFormStorage1->ReadInteger(QStringLiteral("LastFO") + n, 0);
    FFilling = true;
    // A stored extension index outside the new list falls back to 0.
    cxComboBoxExt->setCurrentIndex(ext >= 0 && ext < cxComboBoxExt->count() ? ext : 0);
    FFilling = false;
    cxComboBoxExtPropertiesChange();
    KxFormStorage1->WriteInteger(QStringLiteral("LastFO") + n, cxComboBoxExt->currentIndex());
  }
}

void TFrmDxExport::cxComboBoxExtPropertiesChange() {
  if (FFilling) return;
  const int e = cxComboBoxExt->currentIndex();
  if (e < 0) return;
  // Replaces the file name's extension with the chosen one and remembers the choice for the
  // current format.
  cxTextEditFileName->setText(
      KxSys_ChangeFileExt(cxTextEditFileName->text(), cxComboBoxExt->currentText()));
  const int f = cxComboBoxFormat->currentIndex();
  if (f >= 0) KxFormStorage1->WriteInteger(QStringLiteral("LastFO") + QString::number(f), e);
}

void TFrmDxExport::cxCheckBoxExportHeaderPropertiesChange() {
  const int f = cxComboBoxFormat->currentIndex();
  // The switch is remembered only while both a format and an extension are selected.
  if (f >= 0 && cxComboBoxExt->currentIndex() >= 0)
    KxFormStorage1->WriteBoolean(QStringLiteral("LastHX") + QString::number(f),
                                 cxCheckBoxExportHeader->isChecked());
}

void TFrmDxExport::cxButtonLoadPathClick() {
  TKxFileDialogRequest req;
  req.Title = QStringLiteral("Export document to file:");
  req.Filter = FExportFileFilter;
  req.DefaultExt = QStringLiteral("csv");
  req.FileName = ExportFileName();
  req.InitialDir = FolderPart(req.FileName);
  // The dialog asks nothing about overwriting; ConfirmOverwrite asks at export time.
  req.OverwritePrompt = false;
  req.FileMustExist = false;
  if (KxDialogs().OpenFile(req)) SetExportFileName(req.FileName);
}

void TFrmDxExport::cxButtonExportClick() {
  // The writers process events while they run, so a second click could otherwise start a nested
  // export.
  if (FBusy) return;
  SetBusy(true);
  // Re-enables the buttons on every way out, including a validation return and an exception from a
  // writer.
  struct TBusyEnd {
    TFrmDxExport* Form;
    ~TBusyEnd() { Form->SetBusy(false); }
  } busyEnd{this};
  FExportResult = TKxExportOutcome::eoNotWritten;
  const QString format = cxComboBoxFormat->currentText().toLower();
  bool wrote = true;  // a writer ran
  // The format is picked by substring of the lower-cased format caption, so "CSV (*.csv)" selects
  // the CSV writer.
  if (format.contains(QLatin1String("csv"))) {
    // Checked here so that errors keep the dialog open; DoExport_CSV repeats the checks and throws
    // instead.
    const QString bad =
        FExportDataSet ? KxExport_ColumnDefProblem(ClientDataSetExportDef->Rows(), FExportDataSet)
                       : QString();
    const QString clash = bad.isEmpty() ? KxExport_DelimiterProblem(
                                              ClientDataSetExportDef->Rows(), FExportDataSet,
                                              cxTextEditDelimiter->text(), cxTextEditQuote->text())
                                        : QString();
    if (!bad.isEmpty() || !clash.isEmpty()) {
      KxDialogs().MessageDlg(bad.isEmpty() ? clash : bad, TMsgDlgType::mtError, mbOK);
      return;  // the window stays open for the definition or the texts to be mended
    }
    DoExport_CSV();
  } else if (format.contains(QLatin1String("xml"))) {
    DoExport_XML();
  } else {
    KxDialogs().MessageDlg(QStringLiteral("Unsupported export format."), TMsgDlgType::mtInformation,
                           mbYesNoCancel);
    wrote = false;
  }
  const QString target = ExportFileName();
  if (wrote && cxCheckBoxOpenAfter->isChecked() && QFileInfo::exists(target)) {
    // Said after the caller's "exported", which it replaces.
    KxSys_ShellExecuteAndWait(target, QString(), 1 /* normal window */, this,
                              [name = NamePart(target)](const QString& why) {
                                if (why.isEmpty()) return;
                                KxViews_StatusBarNotify(
                                    QStringLiteral("File \"%1\" exported, but could not be "
                                                   "opened: %2")
                                        .arg(name, why),
                                    true);
                              });
  }
  // Cleared before accept, because reject and closeEvent refuse while FBusy is set.
  FBusy = false;
  accept();
}

void TFrmDxExport::reject() {
  // The Cancel button and Escape both arrive here and are ignored during an export.
  if (FBusy) return;  // the writer is still running
  QDialog::reject();
}

void TFrmDxExport::closeEvent(QCloseEvent* AEvent) {
  if (FBusy) {
    AEvent->ignore();
    return;
  }
  QDialog::closeEvent(AEvent);
}

void TFrmDxExport::showEvent(QShowEvent* AEvent) {
  QDialog::showEvent(AEvent);
  KxGuard(QStringLiteral("FormShow"), [this] {
    // Each showing starts as not written and returns to the last used format, defaulting to the
    // current one.
    FExportResult = TKxExportOutcome::eoNotWritten;
    const int last =
        KxFormStorage1->ReadInteger(QStringLiteral("LastF"), cxComboBoxFormat->currentIndex());
    if (last >= 0 && last < cxComboBoxFormat->count()) cxComboBoxFormat->setCurrentIndex(last);
    cxProgressBarExport->setValue(0);
  });
}

void TFrmDxExport::hideEvent(QHideEvent* AEvent) {
  KxGuard(QStringLiteral("FormHide"), [this] {
    // Remembers the format index for the next showing.
    KxFormStorage1->WriteInteger(QStringLiteral("LastF"), cxComboBoxFormat->currentIndex());
  });
  QDialog::hideEvent(AEvent);
}

// ---- writers ----

bool TFrmDxExport::ConfirmOverwrite() {
  const QString target = ExportFileName();
  if (!QFileInfo::exists(target)) return true;
  // Only Yes continues; No and Cancel both abort with a status bar note.
  if (KxDialogs().MessageDlg(kQuestionOverwrite.arg(target), TMsgDlgType::mtConfirmation,
                             mbYesNoCancel) == mrYes)
    return true;
  KxViews_StatusBarNotify(
      QStringLiteral("File \"%1\" not saved, aborted by user").arg(NamePart(target)), false);
  return false;
}

void TFrmDxExport::SetBusy(bool ABusy) {
  FBusy = ABusy;
  // Both buttons are disabled together, so neither a second export nor a cancel can start
  // mid-write.
  cxButtonExport->setEnabled(!ABusy);
  cxButtonCancel->setEnabled(!ABusy);
}

void TFrmDxExport::SetProgress(int APosition) { cxProgressBarExport->setValue(APosition); }

// Lets paint and input events run during an export; re-entry is blocked by FBusy.
void TFrmDxExport::ProcessMessages() { QCoreApplication::processEvents(); }

void TFrmDxExport::Settle() {
  // Waits SettleDelayMs with user input excluded, so the full progress bar stays on screen before
  // the dialog closes; zero or less skips the wait.
  if (SettleDelayMs <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(SettleDelayMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TFrmDxExport::DoExport_CSV() {
  TKdDataSet* ds = FExportDataSet;
  if (!ds) throw std::runtime_error("There is no table to export.");
  const QVector<TKxExportColumnDef> defs = ClientDataSetExportDef->Rows();
  if (const QString bad = KxExport_ColumnDefProblem(defs, ds); !bad.isEmpty())
    throw std::runtime_error(bad.toStdString());
  if (const QString bad =
          KxExport_DelimiterProblem(defs, ds, cxTextEditDelimiter->text(), cxTextEditQuote->text());
      !bad.isEmpty())
    throw std::runtime_error(bad.toStdString());
  if (!ConfirmOverwrite()) return;
  try {
    const QString target = ExportFileName();
    const QString q = cxTextEditQuote->text();
    const QString d = cxTextEditDelimiter->text();
    // The walk's first move posts a record still being inserted or edited; posted before the
    // count, it is written, and no other record is left out for it.
    if (ds->Active()) ds->CheckBrowseMode();
    const int count = ds->Active() ? ds->RecordCount() : 0;
    cxProgressBarExport->setMinimum(0);
    // The bar counts 1 at the start, 2 after the header, and done + 2 per record: 1000 records
    // give a maximum of 1002.
    cxProgressBarExport->setMaximum(count + 2);
    SetProgress(1);

    TAtomicTextFile out(target);
    ds->DisableControls();
    struct TControlsEnd {
      TKdDataSet* DataSet;
      ~TControlsEnd() {
        if (DataSet) DataSet->EnableControls();
      }
    } controlsEnd{ds};
    cxGridExportDef->setUpdatesEnabled(false);
    struct TGridEnd {
      QWidget* Grid;
      ~TGridEnd() { Grid->setUpdatesEnabled(true); }
    } gridEnd{cxGridExportDef};

    static const QString crlf = QStringLiteral("\r\n");
    QString line;
    bool first = true;
    for (const TKxExportColumnDef& c : defs) {
      if (!c.Export) continue;
      if (!first) line += d;
      first = false;
      line += q + c.Column + q;
    }
    // The header is skipped when unchecked or when no column is exported and the quote is empty.
    if (!line.isEmpty() && cxCheckBoxExportHeader->isChecked()) out.Append(line + crlf);
    SetProgress(2);
    ProcessMessages();

    // The exported columns with the bytes before each value (the previous value's closing quote,
    // the delimiter, the opening quote, in one piece) and after the last; the lines are made
    // straight from the rows.
    std::vector<TKdFieldTextWriter::TLineColumn> cols;
    std::string lastAfter;
    const std::string q8 = q.toStdString();
    const std::string d8 = d.toStdString();
    for (const TKxExportColumnDef& c : defs)
      if (c.Export) {
        const TKdField* field = ds->Field(c.FieldNo);
        // A delimiter that a number's text may hold (the decimal comma under de_DE) would split
        // the value: such numbers are enclosed in the quote too.
        const bool quoted = c.UseQuote || KxExport_DelimiterInNumbers(d, *field, ds->Locale());
        // Example with quote " and delimiter ";" for columns A quoted, B bare, C quoted: A gets ",
        // B gets ";, C gets ;", and the line ends with " then CRLF, giving "a";1;"c".
        std::string before = cols.empty() ? std::string() : lastAfter + d8;
        if (quoted) before += q8;
        cols.push_back({field, std::move(before)});
        lastAfter = quoted ? q8 : std::string();
      }
    TKdFieldTextWriter texts(*ds);
    texts.SetLine(std::move(cols), lastAfter, "\r\n");

    // By record number, the cursor left where it is; a reading recorded meanwhile waits for the
    // end (the controls are disabled), so the numbers hold.
    QElapsedTimer clock;
    clock.start();
    qint64 lastShown = 0;
    // The record number is passed rather than moving the cursor; a false return from AppendLine
    // ends the walk early.
    for (int done = 0; done < count && texts.AppendLine(done, out.Buffer());) {
      out.Spill();
      ++done;
      // The window is refreshed at most every 256 records and only after 50 ms; a closed table
      // aborts the export.
      if ((done & 255) == 0 && clock.elapsed() - lastShown >= 50) {
        // Keep the window alive.
        SetProgress(done + 2);
        ProcessMessages();
        lastShown = clock.elapsed();
        if (!ds->Active()) throw std::runtime_error("The table was closed during the export.");
      }
    }
    SetProgress(cxProgressBarExport->maximum());
    ProcessMessages();
    // Only a successful commit replaces the target; any earlier throw leaves the old file
    // untouched.
    out.Commit();
    FExportResult = TKxExportOutcome::eoWritten;
  } catch (...) {
    // The helper destructors above have already re-enabled the data set's controls and the grid's
    // updates.
    FExportResult = TKxExportOutcome::eoFailed;
    // Nothing was exported: the bar shows no progress for the next try.
    SetProgress(cxProgressBarExport->minimum());
    throw;
  }
  Settle();
}

void TFrmDxExport::DoExport_XML() {
  if (!ConfirmOverwrite()) return;
  // Without an XML data set nothing is written, and the outcome stays not written.
  if (!ExportDataSet_XML) return;
  try {
    const QString target = ExportFileName();
    cxProgressBarExport->setMinimum(0);
    cxProgressBarExport->setMaximum(2);
    SetProgress(1);
    ProcessMessages();
    QBuffer xml;
    xml.open(QIODevice::WriteOnly);
    // The whole document is built in memory and then written in one piece.
    ExportDataSet_XML->SaveToStream(&xml, sfXML);
    TAtomicTextFile out(target);
    out.Write(xml.data());
    out.Commit();
    FExportResult = TKxExportOutcome::eoWritten;
    SetProgress(cxProgressBarExport->maximum());
    ProcessMessages();
  } catch (...) {
    FExportResult = TKxExportOutcome::eoFailed;
    SetProgress(cxProgressBarExport->minimum());
    throw;
  }
  Settle();
}

void KxExport_ShowModal(QWidget* AMainForm, TKxExportRequest& ARequest) {
  if (!FrmDxExport) FrmDxExport = new TFrmDxExport(AMainForm);
  // The file name is set before the filter, because applying the filter's first format rewrites
  // the name's extension; the data set comes after both.
  FrmDxExport->SetExportFileName(ARequest.ExportFileName);
  FrmDxExport->SetExportFileFilter(ARequest.ExportFileFilter);
  FrmDxExport->SetExportDataSet(ARequest.ExportDataSet);
  FrmDxExport->ExportDataSet_XML = ARequest.ExportDataSet_XML;
  FrmDxExport->exec();
  // A dialog deleted during exec leaves the pointer null, so the request reports not written and
  // no file name.
  ARequest.Outcome = FrmDxExport ? FrmDxExport->ExportResult() : TKxExportOutcome::eoNotWritten;
  // The user may have changed folder, name or extension: the caller reports the real file, also
  // one the user chose not to overwrite.
  ARequest.TargetFileName = FrmDxExport ? FrmDxExport->ExportFileName() : QString();
  ARequest.WrittenFileName =
      ARequest.Outcome == TKxExportOutcome::eoWritten ? ARequest.TargetFileName : QString();
}
