/*
 * Writes the rows of a data set, on worker threads, to a cell-record spreadsheet, a text file, a
 * script of insert statements, an HTML table or the clipboard. A start function creates a worker
 * and hands it to Launch, which attaches the selection and resumes it. BeforeIterate opens the
 * working copy, builds the field list and sets the stream, ItemDone writes one record, and
 * AfterIterate adds the trailer and frees the stream. The overrides share that stream and field
 * list, so they call the base BeforeIterate before they touch either. The clipboard worker also
 * fills a table of copied rows and publishes both at the end.
 */
#include "lumivane/office/file_exports.h"

#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/foundation/iter_thread.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/data/data_set_utils.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/string_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#include <cstring>

// ---- TStreamThread ---------------------------------------------------------------------------

TStreamThread::~TStreamThread() = default;

void TStreamThread::MakeFieldList()
{
    FieldList() = BuildFieldList(Source(), WorkingCopy(), false, false);
}

// OpenWorkingSet has to come first, because the field list is built from the working copy.
// MakeFieldList is virtual, so the clipboard worker's own choice of fields takes effect here.
void TStreamThread::BeforeIterate()
{
    OpenWorkingSet();
    MakeFieldList();
    TBatchThread::BeforeIterate();
}

void TStreamThread::SetStream(std::unique_ptr<TStream> stream)
{
    m_stream = std::move(stream);
}

// Does nothing without a stream or without bytes. The spreadsheet relies on this: CellRecord
// returns an empty array for a null number, and no cell is written.
void TStreamThread::Put(const QByteArray &bytes)
{
    if (m_stream && !bytes.isEmpty()) m_stream->WriteBuffer(bytes.constData(), bytes.size());
}

void TStreamThread::AfterIterate()
{
    // The stream is closed also when its last writes fail; their error then passes on.
    struct TCloser {
        std::unique_ptr<TStream> &Stream;
        ~TCloser() { Stream.reset(); }
    } closer{m_stream};
    // The trailer goes out before the base AfterIterate; the stream outlives both calls, since
    // closer frees it on leaving the method.
    if (m_stream) WriteTrailer();
    TBatchThread::AfterIterate();
}

// ---- TDbFileThread ---------------------------------------------------------------------------

TDbFileThread::TDbFileThread(TDataSet *dataSet, const QString &info1, const QString &fileName,
                             const QString &filter)
    : TStreamThread(dataSet, QString(), info1, fileName, filter), m_fileName(fileName)
{}

// The file is created after the base call, so when the working copy fails to open, an existing
// file of that name stays as it was. Subclasses write their opening bytes after calling this, as
// Put drops bytes while there is no stream.
void TDbFileThread::BeforeIterate()
{
    TStreamThread::BeforeIterate();
    SetStream(std::make_unique<TFileStream>(m_fileName, fmCreate));
}

// ---- TExcelFile ------------------------------------------------------------------------------

namespace {

// Writes the low byte first whatever the byte order of the machine: 0x0204 goes out as 04 02.
void PutWord(QByteArray &bytes, quint16 value)
{
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

// Starts a cell record. The length counts the bytes after the first two words, so it includes six
// bytes for row, column and format index: a NUMBER cell with 8 bytes of value passes 6 + 8 = 14.
// The caller must append exactly the rest, or a reader misses the start of the next record.
QByteArray RecordHead(quint16 id, quint16 length, quint16 row, quint16 col)
{
    QByteArray bytes;
    bytes.reserve(10 + length);
    PutWord(bytes, id);
    PutWord(bytes, length);
    PutWord(bytes, row);
    PutWord(bytes, col);
    PutWord(bytes, 0); // format index
    return bytes;
}

// Used for both the spreadsheet cells and the SQL values. A numeric type missing here and in
// IsRealType would be written as text by both.
bool IsIntegerType(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
           type == ftLargeint;
}

bool IsRealType(TFieldType type)
{
    return type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd;
}

// RK keeps a 30-bit signed integer.
constexpr qint64 kRkMin = -(qint64(1) << 29);
// The range is -536870912 to 536870911. RkRecord shifts the value left by two bits, so a number
// outside would lose its top bits; CellRecord tests these limits first.
constexpr qint64 kRkMax = (qint64(1) << 29) - 1;

} // namespace

// The text is cut after encoding, because the limit is in bytes; the code page has one byte per
// character, so the cut cannot split one. A text of 300 characters leaves 255 bytes, and the
// record length becomes 8 + 255 = 263: six for the cell head, two for the byte count, then the
// text.
QByteArray TExcelFile::LabelRecord(quint16 row, quint16 col, const QString &text)
{
    QByteArray ansi = CodePageEncode(text, 1251);
    if (ansi.size() > kSheetMaxLabelBytes) ansi.truncate(kSheetMaxLabelBytes);
    QByteArray bytes = RecordHead(0x0204, quint16(8 + ansi.size()), row, col);
    PutWord(bytes, quint16(ansi.size()));
    bytes.append(ansi);
    return bytes;
}

QByteArray TExcelFile::NumberRecord(quint16 row, quint16 col, double value)
{
    QByteArray bytes = RecordHead(0x0203, 14, row, col);
    quint64 bits;
    // Copies the bit pattern of the double without converting the value, so that its eight bytes
    // can be put in little-endian order.
    std::memcpy(&bits, &value, sizeof bits);
    char buffer[8];
    qToLittleEndian(bits, buffer);
    bytes.append(buffer, 8);
    return bytes;
}

QByteArray TExcelFile::RkRecord(quint16 row, quint16 col, qint32 value)
{
    QByteArray bytes = RecordHead(0x027E, 10, row, col);
    // The value moves up two bits and the low bits are set to 2, which marks an integer in an RK
    // cell: 100 becomes 402. The shift is done unsigned, so negative values work too: -1 becomes
    // 0xFFFFFFFE.
    const quint32 rk = (quint32(value) << 2) | 2u;
    char buffer[4];
    qToLittleEndian(rk, buffer);
    bytes.append(buffer, 4);
    return bytes;
}

// The field type picks the record, and for integers the size as well: 5 gives an RK cell, while
// 600000000 is over the RK limit and gives a NUMBER cell. Dates, booleans and strings go out as
// their display text, and a null of such a type still gets a LABEL cell.
QByteArray TExcelFile::CellRecord(quint16 row, quint16 col, TField *field)
{
    const TFieldType type = field->DataType();
    const bool number = IsIntegerType(type) || IsRealType(type);
    if (number && field->IsNull()) return {}; // the format's own empty cell
    if (IsIntegerType(type)) {
        const qint64 value = field->AsLargeInt();
        if (value >= kRkMin && value <= kRkMax) return RkRecord(row, col, qint32(value));
        return NumberRecord(row, col, double(value));
    }
    if (IsRealType(type)) return NumberRecord(row, col, field->AsFloat());
    return LabelRecord(row, col, field->DisplayText());
}

void TExcelFile::BeforeIterate()
{
    TDbFileThread::BeforeIterate();
    static const char bof[] = {'\x09', '\x08', '\x08', '\x00', '\x00', '\x00',
                               '\x10', '\x00', '\x00', '\x00', '\x00', '\x00'};
    // These bytes must open the file, so they go out right after the base call has created the
    // stream and before RunIterator writes the label rows.
    Put(QByteArray(bof, sizeof bof));
}

// Rows count from 0: the labels take row 0, empty texts row 1, and m_row starts at 2 for the first
// record of the base walk.
void TExcelFile::RunIterator()
{
    const QList<TField *> &fields = FieldList();
    for (int c = 0; c < fields.size(); ++c) {
        Put(LabelRecord(0, quint16(c), fields[c]->DisplayLabel()));
        Put(LabelRecord(1, quint16(c), QString()));
    }
    m_row = 2;
    TDbFileThread::RunIterator();
}

void TExcelFile::ItemDone()
{
    // Checked before the cast to 16 bits, since row 65536 would wrap to 0 and land on the labels.
    // With two label rows the file takes 65534 records; the next one raises, and the message gets
    // 65536 as the number of rows.
    if (m_row > kSheetLastRow)
        throw EWriteError(GetPrompter()->FormatMessage({kMsgSheetRowLimit, kSheetLastRow + 1}));
    const QList<TField *> &fields = FieldList();
    for (int c = 0; c < fields.size(); ++c) Put(CellRecord(quint16(m_row), quint16(c), fields[c]));
    TDbFileThread::ItemDone();
    ++m_row;
}

void TExcelFile::WriteTrailer()
{
    static const char eof[] = {'\x0A', '\x00', '\x00', '\x00'};
    Put(QByteArray(eof, sizeof eof));
}

// ---- TTextFile -------------------------------------------------------------------------------

void TTextFile::ItemDone()
{
    // The format settings are read on the worker for each record, so they have to be set before
    // the thread is resumed, as StartTextFileExport does.
    if (TStream *stream = Stream())
        WriteFieldsLine(FieldList(), *stream, FixedWidth, QuoteOpen, QuoteClose, Separator, LineEnd,
                        Oem);
    TDbFileThread::ItemDone();
}

// ---- TSQLDMLFile -----------------------------------------------------------------------------

bool IsBinaryType(TFieldType type)
{
    // ftMemo is in the list, so ValueText writes null for a memo even though the field list lets
    // memos in. A type that is not listed counts as a plain value.
    switch (type) {
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftCursor:
        case ftADT:
        case ftArray:
        case ftReference:
        case ftDataSet:
            return true;
        default:
            return false;
    }
}

// The insert statement names no columns, so each field must yield something in its place; a binary
// or null field gives the word null instead of being skipped. A calculated field passes over the
// null test and uses its display text, so an empty calculated string becomes a quoted empty text.
QString TSQLDMLFile::ValueText(TField *field)
{
    const TFieldType type = field->DataType();
    if ((!field->Calculated() && field->IsNull()) || IsBinaryType(type))
        return QStringLiteral("null");
    const QString text = field->Calculated() ? field->DisplayText() : field->AsString();
    switch (type) {
        case ftDate:
            return QuotedStr(FormatDateTime(QStringLiteral("yyyy-mm-dd"), field->AsDateTime()));
        case ftTime:
            // The minutes are nn in these formats, because mm is the month.
            return QuotedStr(FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), field->AsDateTime()));
        case ftDateTime:
        case ftTimeStamp:
            return QuotedStr(
                FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), field->AsDateTime()));
        case ftString:
        case ftBoolean:
        case ftFixedChar:
        case ftWideString:
        case ftGuid:
            return QuotedStr(text);
        default:
            break;
    }
    if (IsRealType(type)) {
        QString number = text;
        const qsizetype comma = number.indexOf(QLatin1Char(','));
        // A decimal comma would split the number into two entries of the value list, so 12,5 is
        // written as 12.5.
        if (comma >= 0) number[comma] = QLatin1Char('.');
        return number;
    }
    if (IsIntegerType(type)) return text;
    return QuotedStr(text);
}

void TSQLDMLFile::ItemDone()
{
    QStringList values;
    for (TField *field : FieldList()) values << ValueText(field);
    // Both places are filled in one arg call, so a percent sign followed by a digit inside a value
    // is not taken for a place marker, as it would be with two chained calls.
    const QString line = QStringLiteral("insert into %1 values (%2);\r\n")
                             .arg(TableName, values.join(QLatin1Char(',')));
    Put(line.toUtf8());
    TDbFileThread::ItemDone();
}

// ---- THTMLFile -------------------------------------------------------------------------------

QString THTMLFile::Escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Looks at each character of the input once, so an ampersand added for one character is not
    // escaped again.
    for (const QChar ch : text) {
        switch (ch.unicode()) {
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += ch;
        }
    }
    return out;
}

// Takes text that already carries its markup and escapes nothing, so values must go through Escape
// first. Text that fits the code page is encoded in one go; otherwise it goes character by
// character, and one that does not fit becomes a numeric reference: U+4E2D is written as
// "&#20013;".
QByteArray THTMLFile::PageBytes(const QString &text)
{
    if (CodePageFits(text, 1251)) return CodePageEncode(text, 1251);
    QByteArray bytes;
    bytes.reserve(text.size());
    // toUcs4 joins surrogate pairs, so a character above U+FFFF gives one reference and not two
    // invalid halves.
    for (const char32_t code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        if (CodePageFits(one, 1251))
            bytes += CodePageEncode(one, 1251);
        else
            bytes += "&#" + QByteArray::number(quint32(code)) + ';';
    }
    return bytes;
}

// Headings follow the order of FieldList, which ItemDone also uses, so headings and cells line up.
// The table, body and page opened here stay open until WriteTrailer closes them.
void THTMLFile::BeforeIterate()
{
    TDbFileThread::BeforeIterate();
    const QString crlf = QStringLiteral("\r\n");
    QString head =
        QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">") + crlf +
        crlf + QStringLiteral("<HTML><HEAD>") + crlf + Escape(HeadText) + crlf +
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; "
                       "charset=windows-1251\"/>") +
        crlf + QStringLiteral("</HEAD><BODY>") + crlf;
    Put(PageBytes(head));
    QString table = QStringLiteral("<Table Width=\"80%\" CellSpacing=1 CellPadding=1 Border=1>") +
                    crlf + QStringLiteral("<Caption>") + Escape(Info1()) +
                    QStringLiteral("</Caption>") + crlf + QStringLiteral("<TR>") + crlf;
    for (TField *field : FieldList())
        table +=
            QStringLiteral("<TH>") + Escape(field->DisplayLabel()) + QStringLiteral("</TH>") + crlf;
    table += QStringLiteral("</TR>") + crlf;
    Put(PageBytes(table));
}

void THTMLFile::ItemDone()
{
    const QString crlf = QStringLiteral("\r\n");
    QString row = QStringLiteral("<TR>") + crlf;
    for (TField *field : FieldList()) {
        const QString text = field->DisplayText();
        // An empty cell gets a non-breaking space, since older browsers draw no border around a
        // cell without content. It is added outside Escape, which would turn its ampersand into
        // visible text.
        row += QStringLiteral("<TD>") + (text.isEmpty() ? QStringLiteral("&nbsp;") : Escape(text)) +
               QStringLiteral("</TD>") + crlf;
    }
    row += QStringLiteral("</TR>") + crlf;
    Put(PageBytes(row));
    TDbFileThread::ItemDone();
}

void THTMLFile::WriteTrailer()
{
    // Plain ASCII has the same bytes in windows-1251, so PageBytes is not needed.
    Put(QByteArrayLiteral("</Table>\r\n</BODY></HTML>\r\n"));
}

// ---- TClipBrdThread --------------------------------------------------------------------------

namespace {

constexpr int kLexClipboard = 191;

} // namespace

TClipBrdThread::TClipBrdThread(TDataSet *dataSet, const QString &info1, const QStringList &labels)
    : TStreamThread(dataSet, QString(), info1, LexiconText(kLexClipboard), QString()),
      m_labels(labels)
{}

TClipBrdThread::~TClipBrdThread() = default;

void TClipBrdThread::MakeFieldList()
{
    FieldList() = BuildFieldList(Source(), WorkingCopy(), false, true);
}

// The base call comes first because both the text fields and the table in m_info are taken from
// the field list it builds. The stream is kept in memory, since AfterIterate reads the text back
// from it.
void TClipBrdThread::BeforeIterate()
{
    TStreamThread::BeforeIterate();
    SetStream(std::make_unique<TMemoryStream>());
    m_textFields.clear();
    for (TField *field : FieldList())
        if (!field->IsBlob()) m_textFields << field;
    m_info.reset(CreateDataSetInfo(WorkingCopy(), FieldList()));
    TStringList labels;
    labels.AddStrings(m_labels);
    m_info->SetLabels(&labels);
}

void TClipBrdThread::RunIterator()
{
    try {
        TStreamThread::RunIterator();
    } catch (...) {
        // AfterIterate tells a broken walk from a complete one by this flag, as Terminated speaks
        // for a cancelled run. Without it a partly filled table could be saved and put on the
        // clipboard.
        m_failed = true;
        throw;
    }
}

void TClipBrdThread::ItemDone()
{
    if (TStream *stream = Stream())
        WriteFieldsLine(m_textFields, *stream, false, QString(), QString(), QStringLiteral("\t"),
                        QStringLiteral("\r\n"), false);
    const QList<TField *> &fields = FieldList();
    m_info->Append();
    try {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            TField *field = fields[i];
            TField *target = m_info->Fields()[int(i)];
            // The table was created from the same field list, so position i is the same column in
            // both. A field that is not plain data, such as a calculated one, is stored as its
            // display text; a null data field is left unset in the new row.
            if (field->FieldKind() != fkData)
                target->SetAsString(field->DisplayText());
            else if (!field->IsNull())
                target->SetValue(field->Value());
        }
        m_info->Post();
    } catch (...) {
        // Drops the row being filled before the error passes on, so no half-copied record is
        // posted.
        m_info->Cancel();
        throw;
    }
    TStreamThread::ItemDone();
}

QMimeData *TClipBrdThread::ClipboardData(const QString &bufferFile, int count,
                                         const QStringList &labels, const QString &text)
{
    // The information is made of text lines: for three rows they are the file name, Count=3,
    // [Labels] and then the label lines, which run to the end of the text.
    QStringList info;
    info << QStringLiteral("FileName=") + bufferFile << QStringLiteral("Count=%1").arg(count)
         << QStringLiteral("[Labels]") << labels;
    auto *data = new QMimeData;
    // The explicit length keeps the zero byte, which would be lost if the literal were read as a C
    // string.
    data->setData(ClipOwnFormat(), QByteArray("_\0", 2));
    data->setData(ClipTableInfoFormat(), info.join(QLatin1Char('\n')).toUtf8());
    data->setText(text);
    return data;
}

// Publishes before the base call, because that call frees the stream the text is read from. When
// m_info was not created, there is nothing to save or close.
void TClipBrdThread::AfterIterate()
{
    if (m_info) {
        struct TInfoCloser {
            std::unique_ptr<TDataSetInfo> &Info;
            ~TInfoCloser()
            {
                // Only a finished copy is kept in the buffer file.
                Info->ClearModified();
                Info->Close();
                Info.reset();
            }
        } closer{m_info};
        if (!m_failed && !Terminated()) {
            m_info->UpdateCount();
            m_info->SaveOwnFile();
            const auto *memory = dynamic_cast<const TMemoryStream *>(Stream());
            // The bytes are decoded as UTF-8, so WriteFieldsLine has to produce UTF-8 for the
            // arguments ItemDone gives it.
            const QString text = memory ? QString::fromUtf8(memory->Bytes()) : QString();
            QStringList labels;
            for (int i = 0; i < m_info->Labels()->Count(); ++i) labels << (*m_info->Labels())[i];
            const QString file = m_info->FileName();
            const int count = m_info->Count();
            // Qt allows the clipboard to be used from the GUI thread alone, hence Synchronize. The
            // lambda holds the locals by reference, so it relies on the call returning after the
            // lambda has run. The clipboard takes ownership of the QMimeData.
            Synchronize([&] {
                QGuiApplication::clipboard()->setMimeData(ClipboardData(file, count, labels, text));
            });
            // Reached when neither the saving nor the clipboard step raised; NotifyDone reports
            // success on the strength of this flag.
            m_copied = true;
        }
    }
    TStreamThread::AfterIterate();
}

void TClipBrdThread::NotifyDone()
{
    if (m_copied) TStreamThread::NotifyDone();
}

// ---- start functions ---------------------------------------------------------------------------

namespace {

// Takes over the thread: an error while attaching the selection frees it. The callbacks are stored
// before Resume, since the worker may finish at any time after that; for the same reason nothing
// is set on the thread afterwards.
template <class T>
T *Launch(T *thread, TMySelector *selection, TThreadDone onDone, TThreadDone onFailed)
{
    std::unique_ptr<T> owned(thread);
    owned->AttachIterator(selection, false);
    owned->OnDone = std::move(onDone);
    owned->OnFailed = std::move(onFailed);
    T *running = owned.release();
    running->Resume();
    return running;
}

} // namespace

TExcelFile *StartExcelFileExport(TDataSet *dataSet, TMySelector *selection, const QString &info1,
                                 const QString &fileName, TThreadDone onDone, const QString &filter,
                                 TThreadDone onFailed)
{
    return Launch(new TExcelFile(dataSet, info1, fileName, filter), selection, std::move(onDone),
                  std::move(onFailed));
}

TTextFile *StartTextFileExport(TDataSet *dataSet, TMySelector *selection, const QString &info1,
                               const QString &fileName, const QString &filter, TThreadDone onDone,
                               const QString &quoteOpen, const QString &quoteClose,
                               const QString &separator, const QString &lineEnd, bool fixedWidth,
                               bool oem, TThreadDone onFailed)
{
    auto *thread = new TTextFile(dataSet, info1, fileName, filter);
    thread->QuoteOpen = quoteOpen;
    thread->QuoteClose = quoteClose;
    thread->Separator = separator;
    thread->LineEnd = lineEnd;
    thread->FixedWidth = fixedWidth;
    thread->Oem = oem;
    return Launch(thread, selection, std::move(onDone), std::move(onFailed));
}

TSQLDMLFile *StartSQLScriptExport(TDataSet *dataSet, TMySelector *selection, const QString &info1,
                                  const QString &fileName, const QString &filter,
                                  TThreadDone onDone, const QString &tableName,
                                  TThreadDone onFailed)
{
    auto *thread = new TSQLDMLFile(dataSet, info1, fileName, filter);
    // Without a table name the lines carry a visible placeholder, which has to be replaced before
    // the script can run.
    thread->TableName = tableName.isEmpty() ? QStringLiteral("<Table>") : tableName;
    return Launch(thread, selection, std::move(onDone), std::move(onFailed));
}

TClipBrdThread *StartClipboardCopy(TDataSet *dataSet, const QString &info1, TMySelector *selection,
                                   const QStringList &labels, TThreadDone onDone,
                                   TThreadDone onFailed)
{
    return Launch(new TClipBrdThread(dataSet, info1, labels), selection, std::move(onDone),
                  std::move(onFailed));
}

TClipBrdThread *BeginClipboardCopy(const TClipboardCopyRequest &request)
{
    const auto call = [](const std::function<void()> &f) -> TThreadDone {
        // An empty callback must stay empty: wrapped in a lambda it would look set, and calling it
        // would throw std::bad_function_call. The lambda holds its own copy of f, so it does not
        // depend on the request still existing when the worker ends.
        if (!f) return {};
        return [f](TIterThread *) { f(); };
    };
    return StartClipboardCopy(request.DataSet, request.Caption, request.Selection, request.Labels,
                              call(request.OnDone), call(request.OnFailed));
}

// Has to run before a copy is started through the slot. The lambda drops the worker pointer, so
// the caller learns the outcome through the request's callbacks.
void InstallClipboardCopyService()
{
    ClipboardCopyService() = [](const TClipboardCopyRequest &r) { BeginClipboardCopy(r); };
}

THTMLFile *StartHTMLFileExport(TDataSet *dataSet, TMySelector *selection, const QString &headText,
                               const QString &info1, const QString &fileName, const QString &filter,
                               TThreadDone onDone, TThreadDone onFailed)
{
    auto *thread = new THTMLFile(dataSet, info1, fileName, filter);
    // BeforeIterate reads this text on the worker, so it is set before Launch resumes the thread.
    thread->HeadText = headText;
    return Launch(thread, selection, std::move(onDone), std::move(onFailed));
}
