#pragma once
// Report templates written for a data set: a workbook or a word-processing document whose
// named cells or form fields (a field's identifier) and detail tables ("<table>.<field>") the
// Excel and Word reports fill later. Both run on the batch worker without walking rows.

#include "lumivane/office/excel_docs.h"
#include "lumivane/office/word_docs.h"

#include <QList>
#include <QString>
#include <functional>

class TDataSet;

/// The Excel template: per visible field a label and, in the next column, the cell named by the
/// field's identifier; below, per detail data set, a bold label row and, two rows lower, the
/// cells named "<table>.<field>". Saved under the template path.
class TXLFormFactory : public TXLDocFactory {
    Q_OBJECT

public:
    using TXLDocFactory::TXLDocFactory;
    /// The detail data sets (not owned).
    QList<TDataSet *> Details;

protected:
    void RunIterator() override;
    void AfterIterate() override;
    int GetItemCount() override { return 1; }
};

/// The Word template: per visible field its label, a tab and a text form field named by the
/// field's identifier; per detail data set a table of two rows, labels over the field names
/// (the first one "<table>.<field>"). Saved under the template path.
class TWordFormFactory : public TWordMan {
    Q_OBJECT

public:
    using TWordMan::TWordMan;
    ~TWordFormFactory() override;
    /// The detail data sets (not owned).
    QList<TDataSet *> Details;

protected:
    void OpenDocument() override;
    void WriteDocument(const QString &fileName) override;
    void RunIterator() override;
    void AfterIterate() override;
    int GetItemCount() override { return 1; }

private:
    QString m_body; // the document's body as it is written
};

/// The table name a template gives a detail data set: "CurrentTable" when there is no data set
/// and at most one detail, else the detail's name.
QString FormTemplateTableName(const TDataSet *dataSet, int detailCount, const TDataSet *detail);

/// Starts the Excel template writer for the data set (may be null) and the details; the file
/// name is the template path; onDone runs on the main thread after a completed run. Returns
/// the thread, which frees itself.
TXLFormFactory *StartExcelFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                       const QString &fileName, const QList<TDataSet *> &details,
                                       bool newSheet, std::function<void()> onDone);
/// The Word counterpart; newSheet is not used.
TWordFormFactory *StartWordFormTemplate(TDataSet *dataSet, const QString &appCaption,
                                        const QString &fileName, const QList<TDataSet *> &details,
                                        bool newSheet, std::function<void()> onDone);
