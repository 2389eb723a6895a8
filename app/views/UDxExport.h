#pragma once
// The export window: writes the recorded-data table as delimited text (its own writer) or as
// XML (the memory table's XML storage). Modal; created on the first export and kept.
#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "KdCompDataSet.h"
#include "UDmKx_COM_Commander.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class TKxFormStorage;

// One row of the column definition.
struct TKxExportColumnDef {
  QString Column;      // title in the header line
  int FieldNo = -1;    // index in the table's fields; -1: none
  int Size = 0;        // informative
  bool Export = true;  // written at all
  bool UseQuote = false;
};

// The column definition as the grid shows and edits it (ClientDataSetExportDef).
class TKxExportDefModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum { colColumn, colFieldNo, colSize, colExport, colUseQuote, colCount };
  using QAbstractTableModel::QAbstractTableModel;

  const QVector<TKxExportColumnDef>& Rows() const { return FRows; }
  void SetRows(const QVector<TKxExportColumnDef>& ARows);
  // Appends an empty row, as the grid's append does.
  void AppendRow();

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& AIndex, const QVariant& AValue,
               int ARole = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation,
                      int ARole = Qt::DisplayRole) const override;

 private:
  QVector<TKxExportColumnDef> FRows;
};

// Whether a field's values are enclosed in the quote text by default: text, memo and date/time.
bool KxExport_IsQuotedType(TKdFieldType AType);
// Empty when every exported column names a field of the data set; otherwise the refusal's text.
QString KxExport_ColumnDefProblem(const QVector<TKxExportColumnDef>& ADefs,
                                  const TKdDataSet* ADataSet);
// Whether the delimiter can stand inside the text of the number field (the decimal comma under
// de_DE, a digit, a sign): the delimited-text writer then encloses the field's values in the
// quote.
bool KxExport_DelimiterInNumbers(const QString& ADelimiter, const TKdField& AField,
                                 const QLocale& ALocale);
// Empty when the delimiter can be told from every exported value; otherwise, with no quote to
// enclose the numbers that may hold it, the refusal's text.
QString KxExport_DelimiterProblem(const QVector<TKxExportColumnDef>& ADefs,
                                  const TKdDataSet* ADataSet, const QString& ADelimiter,
                                  const QString& AQuote);

class TFrmDxExport : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmDxExport(QWidget* AOwner = nullptr);
  ~TFrmDxExport() override;

  // Table written by the delimited-text export; a different table rebuilds the definition.
  TKdDataSet* ExportDataSet() const { return FExportDataSet; }
  void SetExportDataSet(TKdDataSet* AValue);
  // Table saved by the XML export.
  QPointer<TKdDataSet> ExportDataSet_XML;

  // Folder edit (with a trailing separator) followed by the name edit.
  QString ExportFileName() const;
  void SetExportFileName(const QString& AValue);
  // "Description|pattern|..." as the file dialogs take it; fills format and extension choices.
  QString ExportFileFilter() const { return FExportFileFilter; }
  void SetExportFileFilter(const QString& AValue);
  const QStringList& ExportFilterFormats() const { return FExportFilterFormats; }
  const QStringList& ExportFilterFormatsOpts() const { return FExportFilterFormatsOpts; }

  // What the last Export did since the window was shown: the caller's status message and file
  // state depend on it.
  TKxExportOutcome ExportResult() const { return FExportResult; }

  // The writers; both throw on failure, leaving an earlier target file as it was.
  void DoExport_CSV();
  void DoExport_XML();

  // How long the full progress bar stays after writing (500 ms; tests shorten it).
  int SettleDelayMs = 500;

  TKxFormStorage* FormStorage() const { return KxFormStorage1; }

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;

 public slots:
  void reject() override;

 private:
  void FormCreate();
  void FormDestroy();
  void cxComboBoxFormatPropertiesChange();
  void cxComboBoxExtPropertiesChange();
  void cxCheckBoxExportHeaderPropertiesChange();
  void cxButtonLoadPathClick();
  void cxButtonExportClick();
  void KxFormStorage1RestorePlacement();
  void KxFormStorage1SavePlacement();

  // True when the target may be written: it does not exist, or the user agreed to replace it.
  bool ConfirmOverwrite();
  // Every exported column must name a field of the table.
  void CheckColumnDef() const;
  void SetProgress(int APosition);
  void ProcessMessages();
  void Settle();
  void SetBusy(bool ABusy);

  QLineEdit* cxTextEditDelimiter;
  QLineEdit* cxTextEditQuote;
  QComboBox* cxComboBoxFormat;
  QCheckBox* cxCheckBoxExportHeader;
  QTableView* cxGridExportDef;
  TKxExportDefModel* ClientDataSetExportDef;
  QLineEdit* cxTextEditFileName;
  QComboBox* cxComboBoxExt;
  QPushButton* cxButtonLoadPath;
  QLineEdit* cxTextEditFilePath;
  QCheckBox* cxCheckBoxOpenAfter;
  QProgressBar* cxProgressBarExport;
  QPushButton* cxButtonCancel;
  QPushButton* cxButtonExport;
  TKxFormStorage* KxFormStorage1;

  QPointer<TKdDataSet> FExportDataSet;
  QString FExportFileFilter;
  QStringList FExportFilterFormats;
  QStringList FExportFilterFormatsOpts;
  TKxExportOutcome FExportResult = TKxExportOutcome::eoNotWritten;
  bool FBusy = false;
  bool FFilling = false;  // combos being refilled: their change handlers stay quiet
};

extern QPointer<TFrmDxExport> FrmDxExport;

// The link's OnShowExport: creates FrmDxExport on first use (owned by AMainForm), hands it the
// request, shows it modally and reports what it did in ARequest.Outcome, with the file it
// wrote in ARequest.WrittenFileName.
void KxExport_ShowModal(QWidget* AMainForm, TKxExportRequest& ARequest);
