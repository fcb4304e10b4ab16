#pragma once
// The tag template processor: reads an RTF, HTML or text template, finds its tags between the
// markers "\{" and "\}", and writes a copy in which every value tag is replaced by its value and
// every "for" block is repeated once per record (or per group of records) of a data set, with
// sums, averages, counts, minima and maxima over the records a block visited.

#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

class QIODevice;
class QImage;
class TField;

/// Every template and data error of the processor.
LV_DECLARE_EXCEPTION(TReportError, Exception);

class TTagGlue {
public:
    /// Template kinds, told by the first bytes.
    enum TKind { tkRtf = 0, tkCompound = 1, tkText = 2 };

    TTagGlue();
    ~TTagGlue();
    TTagGlue(const TTagGlue &) = delete;
    TTagGlue &operator=(const TTagGlue &) = delete;

    /// The data sets the template may name (searched by Name without regard to case); the list
    /// is the processor's, the data sets are not.
    QList<TDataSet *> &DataSets() { return m_dataSets; }
    TDataSet *MainDataSet() const { return m_mainDataSet; }
    void SetMainDataSet(TDataSet *value) { m_mainDataSet = value; }
    /// The selected records of the main data set, walked in this order instead of all records.
    QList<TBookmark> &Bookmarks() { return m_bookmarks; }
    /// Only the main data set's current record.
    bool CurrentOnly() const { return m_currentOnly; }
    void SetCurrentOnly(bool value) { m_currentOnly = value; }
    /// Values are written HTML-escaped (a template of an HTML file).
    bool HtmlValues() const { return m_htmlValues; }
    void SetHtmlValues(bool value) { m_htmlValues = value; }
    /// The temporary files of pictures written into HTML are registered for this owner, which
    /// releases them (without one the processor releases them when it goes).
    const void *TempOwner() const { return m_tempOwner ? m_tempOwner : this; }
    void SetTempOwner(const void *owner) { m_tempOwner = owner; }

    /// Called before each step to the main data set's next record: once per record output.
    std::function<void()> OnNextRecord;
    /// A data set the list does not hold.
    std::function<TDataSet *(const QString &name)> OnFindDataSet;
    /// The value of a tag the processor does not know; false leaves it unknown.
    std::function<bool(const QString &tag, QString &value)> OnUnknownTag;
    /// The text of a field; false leaves the field's own text.
    std::function<bool(TField *field, QString &text)> OnFieldText;

    /// Renders the template file into the output file. A compound binary template is refused
    /// before the output file is made.
    void RenderFile(const QString &templateFile, const QString &outputFile);
    /// Parses the template and writes every stencil.
    void Render(QIODevice *input, QIODevice *output);

    /// The kind of a template by its first bytes.
    static TKind KindOf(const QByteArray &head);
    /// '\', '{' and '}' preceded by '\'; characters below 32 as "\'hh"; characters beyond
    /// ASCII as "\uN?".
    static QString EscapeRtf(const QString &text);
    /// The value of a value tag.
    QString TagValue(const QString &name);
    TDataSet *FindDataSet(const QString &name);
    /// The RTF picture group of `image` (a metafile of its pixels).
    static QByteArray RtfPictureGroup(const QImage &image, int screenDpiY);
    /// A value formatted as `field` formats its own.
    static QString FormatLikeField(TField *field, const QVariant &value);

private:
    enum TStencilKind { skText = 0, skFor = 1, skEnd = 2, skTag = 3 };
    struct TStencil {
        TStencilKind Kind = skText;
        QByteArray Text; // text stencils
        QString Name;    // for and tag stencils
        int Partner = -1;
    };
    struct TCycle {
        bool Active = true;
        int Parent = -1;
        TDataSet *DataSet = nullptr;
        TField *GroupField = nullptr;
        QVariant GroupValue;
        int FirstAggregate = 0;
        int LastAggregate = -1;
        int RecordCount = 0;
    };
    struct TAggregate {
        TField *Field = nullptr;
        QVariant Sum;
        int Count = 0;
        QVariant Min;
        QVariant Max;
    };

    void Parse(const QByteArray &templateText);
    QString PlainTagText(const QByteArray &raw, QByteArray &formatting) const;
    void OutputRange(int from, int to);
    void WriteValue(const QString &value);
    bool OpenCycle(const QString &name);
    bool NextRecord();
    void Accumulate(TCycle &cycle);
    QString AggregateValue(const QString &tag, bool &handled);
    void WritePicture(TField *field);

    void DsFirst(TDataSet *ds);
    void DsNext(TDataSet *ds);
    void DsPrior(TDataSet *ds);
    bool DsEof(TDataSet *ds) const;

    QList<TDataSet *> m_dataSets;
    TDataSet *m_mainDataSet = nullptr;
    QList<TBookmark> m_bookmarks;
    bool m_currentOnly = false;
    bool m_htmlValues = false;
    const void *m_tempOwner = nullptr;

    TKind m_kind = tkText;
    std::vector<TStencil> m_stencils;
    std::vector<TCycle> m_cycles;
    std::vector<TAggregate> m_aggregates;
    int m_current = -1;
    QIODevice *m_output = nullptr;
    // The main data set's walk: the bookmark index, or the current-only state.
    int m_markIndex = 0;
    bool m_mainEof = false;
};
