/*
 * Writes new workbooks through libxlsxwriter, reads and writes zip packages through libzip, and
 * leaves conversion and printing to the office suite's converter, run as a child process. Both
 * converter calls go through RunConverter, which finds the program from the setting, the user
 * option or the default name. A workbook takes cells for its current sheet and collects the widest
 * text per column on the way; AddSheet and Close turn those widths into column settings. Close
 * must be called to keep the file, because the destructor deletes a workbook that was not closed.
 * Converter and workbook errors raise Exception, while the zip functions return false.
 */
#include "lumivane/office/office_engine.h"

#include "lumivane/foundation/folders.h"
#include "platform/rtl/exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>

#include <xlsxwriter.h>
#include <zip.h>

#include <cmath>

namespace {

// Guards s_converter, so one thread can change the setting while another reads it.
QMutex s_settingLock;
QString s_converter; // empty: the user option, else "soffice"

// The converter runs at most this long before it counts as hanging.
constexpr int kConverterLimitMs = 180000;

// Blocks the calling thread until the converter ends and returns what it printed. The temporary
// profile lives exactly as long as this call: QTemporaryDir deletes it on return and also when an
// exception leaves the function.
QString RunConverter(const QStringList &arguments)
{
    const QString program = FindOfficeConverter();
    if (program.isEmpty())
        throw Exception(QStringLiteral("The office converter \"%1\" is not installed; set the "
                                       "office converter program to the office suite's soffice.")
                            .arg(OfficeConverterProgram()));
    // A profile of its own: a second converter or a running office program would otherwise
    // hold the profile's lock and the call would do nothing.
    QTemporaryDir profile;
    if (!profile.isValid())
        throw Exception(QStringLiteral("No temporary folder for the office converter's profile."));
    // The converter expects the profile as a file URL rather than a plain path. These switches
    // come first; the caller's arguments, which say what to do, follow them.
    QStringList args{QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(profile.path()).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("--nolockcheck")};
    args << arguments;
    QProcess process;
    // Error text joins normal output in one stream, so the single readAll below gives the failure
    // message both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted())
        throw Exception(
            QStringLiteral("The office converter %1 could not be started.").arg(program));
    if (!process.waitForFinished(kConverterLimitMs)) {
        process.kill();
        // Waiting after the kill lets the process really end before QProcess and the profile
        // folder are destroyed.
        process.waitForFinished();
        throw Exception(QStringLiteral("The office converter %1 did not finish.").arg(program));
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // The exit code means something only after a normal exit, so a crash is tested separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Exception(QStringLiteral("The office converter failed: %1").arg(output));
    return output;
}

} // namespace

// Bijective base 26: there is no zero digit, hence the n - 1 in both steps. For 28, 27 % 26 gives
// "B" and 27 / 26 leaves 1, which gives "A", so the result is "AB". A column below 1 gives an
// empty string.
QString ColumnLetters(int column)
{
    if (column < 1) return QString();
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26) letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString OfficeVersionName(int major)
{
    switch (major) {
        case 8:
            return QStringLiteral("97");
        case 9:
            return QStringLiteral("2000");
        case 10:
            return QStringLiteral("XP");
        default:
            // Numbers below 8 have no name here and come back as plain digits, so 7 gives "7".
            return major >= 11 ? QStringLiteral("2003") : QString::number(major);
    }
}

QString OfficeConverterProgram()
{
    {
        // The inner block releases the lock before the user option is read, so reading it never
        // holds up a thread that sets the program.
        QMutexLocker lock(&s_settingLock);
        if (!s_converter.isEmpty()) return s_converter;
    }
    const QString option = ReadUserOption(QStringLiteral("OfficeConverter")).trimmed();
    return option.isEmpty() ? QStringLiteral("soffice") : option;
}

void SetOfficeConverterProgram(const QString &program)
{
    QMutexLocker lock(&s_settingLock);
    // Text of blanks only trims to empty and so also returns to the user option.
    s_converter = program.trimmed();
}

QString FindOfficeConverter()
{
    const QString program = OfficeConverterProgram();
    // A slash marks a path, which is checked directly and never looked up on the PATH; a relative
    // one counts from the current directory. A file that is not executable gives the same empty
    // result as a missing one.
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QString ConvertOfficeFile(const QString &source, const QString &format, const QString &outFolder)
{
    const QFileInfo in(source);
    if (!in.isFile()) throw Exception(QStringLiteral("The file %1 is missing.").arg(source));
    if (!QDir().mkpath(outFolder))
        throw Exception(QStringLiteral("The folder %1 cannot be made.").arg(outFolder));
    const QString output =
        RunConverter({QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), outFolder,
                      in.absoluteFilePath()});
    // The converter names its output after the source, so the result's path is rebuilt here. With
    // "csv:Text - txt - csv (StarCalc)" the part before the colon is "csv", and a source
    // "report.v2.xls" keeps "report.v2", giving "report.v2.csv".
    const QString extension = format.section(u':', 0, 0);
    const QString result = QDir(outFolder).filePath(in.completeBaseName() + u'.' + extension);
    // A normal exit alone does not prove that a file was made, so its existence is tested too, and
    // the converter's output goes into the message.
    if (!QFileInfo::exists(result))
        throw Exception(QStringLiteral("The office converter made no %1 file of %2: %3")
                            .arg(extension, source, output));
    return result;
}

void PrintOfficeFile(const QString &file, const QString &printer)
{
    if (!QFileInfo(file).isFile())
        throw Exception(QStringLiteral("The file %1 is missing.").arg(file));
    // The path is made absolute so that it does not depend on how the converter treats its working
    // folder.
    const QString path = QFileInfo(file).absoluteFilePath();
    // Without a printer's name the converter prints on the default printer.
    if (printer.isEmpty())
        RunConverter({QStringLiteral("-p"), path});
    else
        RunConverter({QStringLiteral("--pt"), printer, path});
}

bool IsLegacyOfficeFile(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QLatin1String("xls") || ext == QLatin1String("xlt") ||
           ext == QLatin1String("doc") || ext == QLatin1String("dot");
}

// ---- TXLNewBook ----------------------------------------------------------------------------

namespace {

// Date kinds of the cell formats.
enum { kNoDate, kDate, kTime, kDateTime };

// An invalid date or time leaves its fields zero. WriteCell relies on this by passing an empty
// QTime for a pure date and an empty QDate for a pure time. Milliseconds become a fraction: 5 s
// and 250 ms give 5.25.
lxw_datetime ToLxw(const QDate &d, const QTime &t)
{
    lxw_datetime v{};
    if (d.isValid()) {
        v.year = d.year();
        v.month = d.month();
        v.day = d.day();
    }
    if (t.isValid()) {
        v.hour = t.hour();
        v.min = t.minute();
        v.sec = t.second() + t.msec() / 1000.0;
    }
    return v;
}

// About the characters a number shows in a general cell (for the column widths).
int NumberWidth(double d)
{
    const double a = std::fabs(d);
    // For -1234.5, log10 gives 3.09, so there are 4 digits; the fraction adds 7, making 11, and
    // the sign makes 12. From 12 integer digits on the width is a flat 12.
    int digits = a < 10 ? 1 : int(std::log10(a)) + 1;
    if (digits > 11) return 12;
    if (d != std::floor(d)) digits = qMin(digits + 7, 12);
    return digits + (d < 0 ? 1 : 0);
}

} // namespace

TXLNewBook::TXLNewBook(const QString &fileName) : m_fileName(fileName)
{
    m_nameBytes = QFile::encodeName(fileName);
    lxw_workbook_options options{};
    // In constant memory mode the library writes a row out once a later row begins, so cells of an
    // earlier row can no longer be added. Zip64 lets the package grow past the 4 GB limit of plain
    // zip.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    m_book = workbook_new_opt(m_nameBytes.constData(), &options);
    if (!m_book) throw Exception(QStringLiteral("The workbook %1 cannot be made.").arg(fileName));
}

TXLNewBook::~TXLNewBook()
{
    if (!m_book) return;
    // Never written: the partial file is not left behind.
    workbook_close(m_book);
    QFile::remove(m_fileName);
}

// Turns a library error code into an Exception that names the action, the file and the library's
// own text; LXW_NO_ERROR passes silently.
void TXLNewBook::Check(int error, const char *what) const
{
    if (error != LXW_NO_ERROR)
        throw Exception(QStringLiteral("%1 of %2: %3")
                            .arg(QString::fromLatin1(what), m_fileName,
                                 QString::fromUtf8(lxw_strerror(lxw_error(error)))));
}

void TXLNewBook::AddSheet(const QString &name)
{
    if (!m_book) throw Exception(QStringLiteral("The workbook %1 is closed.").arg(m_fileName));
    // The collected widths belong to the sheet being left, so they are applied before m_sheet
    // changes and the lists are cleared.
    if (m_sheet) AutoFitColumns();
    const QByteArray utf8 = name.toUtf8();
    lxw_worksheet *sheet =
        workbook_add_worksheet(m_book, name.isEmpty() ? nullptr : utf8.constData());
    if (!sheet) throw Exception(QStringLiteral("The sheet name %1 is not valid.").arg(name));
    m_sheet = sheet;
    // With no name given the library numbers the sheet itself, and the same "Sheet<n>" is recorded
    // here, so a second unnamed sheet is "Sheet2" in both places.
    m_sheetNames << (name.isEmpty() ? QStringLiteral("Sheet%1").arg(m_sheetNames.size() + 1)
                                    : name);
    m_textColumns.clear();
    m_widths.clear();
}

lxw_format *TXLNewBook::Format(bool bold, bool text, int dateKind)
{
    // The reference points into the cache, so the assignment below fills the slot and each
    // combination is created at most once per workbook. The formats belong to the workbook and are
    // freed with it.
    lxw_format *&f = m_formats[bold][text][dateKind];
    if (!f) {
        f = workbook_add_format(m_book);
        if (bold) format_set_bold(f);
        if (text) format_set_num_format(f, "@");
        switch (dateKind) {
            case kDate:
                format_set_num_format(f, "yyyy-mm-dd");
                break;
            case kTime:
                format_set_num_format(f, "hh:mm:ss");
                break;
            case kDateTime:
                format_set_num_format(f, "yyyy-mm-dd hh:mm:ss");
                break;
            default:
                break;
        }
    }
    return f;
}

// Call this after AddSheet, which clears the list, and before writing the column's cells:
// WriteCell looks at the list for each value, so cells already written are not changed. Without a
// current sheet the call does nothing.
void TXLNewBook::SetTextColumn(int column)
{
    if (!m_sheet || column < 1) return;
    if (!m_textColumns.contains(column)) m_textColumns << column;
}

void TXLNewBook::SetTextCell(int row, int column)
{
    if (!m_sheet) AddSheet(QString());
    if (row < 1 || column < 1) return;
    // A blank cell carries only its format, and no width is recorded for it, so it does not widen
    // the column.
    Check(worksheet_write_blank(m_sheet, lxw_row_t(row - 1), lxw_col_t(column - 1),
                                Format(false, true, kNoDate)),
          "Writing a text cell");
}

// Picks the cell type from the variant's type and records the shown width for AutoFitColumns. The
// first write opens a default sheet if there is none; a row or column below 1 is ignored.
void TXLNewBook::WriteCell(int row, int column, const QVariant &value, bool bold)
{
    if (!m_sheet) AddSheet(QString());
    if (row < 1 || column < 1) return;
    if (value.isNull() || !value.isValid()) return; // the format's own null: no cell
    const lxw_row_t r = lxw_row_t(row - 1);
    const lxw_col_t c = lxw_col_t(column - 1);
    const bool text = m_textColumns.contains(column);
    int width = 0;
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            const double d = value.toDouble();
            Check(worksheet_write_number(m_sheet, r, c, d,
                                         bold ? Format(bold, false, kNoDate) : nullptr),
                  "Writing a number");
            width = NumberWidth(d);
            break;
        }
        case QMetaType::QDate: {
            lxw_datetime v = ToLxw(value.toDate(), QTime());
            Check(worksheet_write_datetime(m_sheet, r, c, &v, Format(bold, false, kDate)),
                  "Writing a date");
            width = 10;
            break;
        }
        case QMetaType::QTime: {
            lxw_datetime v = ToLxw(QDate(), value.toTime());
            Check(worksheet_write_datetime(m_sheet, r, c, &v, Format(bold, false, kTime)),
                  "Writing a time");
            width = 8;
            break;
        }
        case QMetaType::QDateTime: {
            const QDateTime dt = value.toDateTime();
            lxw_datetime v = ToLxw(dt.date(), dt.time());
            Check(worksheet_write_datetime(m_sheet, r, c, &v, Format(bold, false, kDateTime)),
                  "Writing a date and time");
            width = 19;
            break;
        }
        default: {
            const QString s = value.toString();
            if (s.isEmpty()) return;
            // As a typed entry: a plain number outside a text column becomes a number.
            bool isNumber = false;
            const double d = text ? 0.0 : s.toDouble(&isNumber);
            // Outside a text column "007" becomes the number 7, while in a text column it stays
            // "007". Text with blanks around it stays text, as do words such as "inf", which parse
            // but are not finite.
            if (isNumber && std::isfinite(d) && value.typeId() == QMetaType::QString &&
                s.trimmed() == s) {
                Check(worksheet_write_number(m_sheet, r, c, d,
                                             bold ? Format(bold, false, kNoDate) : nullptr),
                      "Writing a number");
                width = int(s.size());
                break;
            }
            const QByteArray utf8 = s.toUtf8();
            lxw_format *f = bold || text ? Format(bold, text, kNoDate) : nullptr;
            Check(worksheet_write_string(m_sheet, r, c, utf8.constData(), f), "Writing a text");
            width = int(s.size());
            break;
        }
    }
    // Columns skipped so far are filled with 0, which AutoFitColumns reads as nothing written.
    if (m_widths.size() < column) m_widths.resize(column);
    if (width > m_widths[column - 1]) m_widths[column - 1] = width;
}

void TXLNewBook::WriteRow(int row, int firstColumn, const QVariantList &values, bool bold)
{
    for (int i = 0; i < values.size(); ++i) WriteCell(row, firstColumn + i, values.at(i), bold);
}

void TXLNewBook::DefineName(const QString &name, const QString &formula)
{
    if (!m_book) return;
    Check(workbook_define_name(m_book, name.toUtf8().constData(), formula.toUtf8().constData()),
          "Defining a name");
}

void TXLNewBook::AutoFitColumns()
{
    if (!m_sheet) return;
    for (int i = 0; i < m_widths.size(); ++i) {
        const int column = i + 1;
        const bool text = m_textColumns.contains(column);
        if (m_widths[i] == 0 && !text) continue;
        // The bounds keep narrow columns readable and long texts from stretching the sheet: 2
        // characters give 5.4, 10 give 12 and 300 give 111.
        const double width = qBound(4, m_widths[i], 100) * 1.1 + 1;
        worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), width,
                             text ? Format(false, true, kNoDate) : nullptr);
    }
    // Text columns to the right of the last written one have no entry in m_widths, so they get
    // their format here at the default width.
    for (int column : m_textColumns)
        if (column > m_widths.size())
            worksheet_set_column(m_sheet, lxw_col_t(column - 1), lxw_col_t(column - 1),
                                 LXW_DEF_COL_WIDTH, Format(false, true, kNoDate));
}

void TXLNewBook::Close()
{
    if (!m_book) return;
    if (m_sheetNames.isEmpty()) AddSheet(QString());
    AutoFitColumns();
    lxw_workbook *book = m_book;
    // Closing frees the workbook even when it fails, so the pointer is cleared first; otherwise
    // the destructor would close it a second time after Check raises.
    m_book = nullptr;
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        QFile::remove(m_fileName);
        Check(error, "Writing the workbook");
    }
}

// Both outputs are emptied first. After false they may hold the parts read before the failure, so
// use them only when the result is true.
bool ReadZipParts(const QString &fileName, QStringList &names, QMap<QString, QByteArray> &parts)
{
    names.clear();
    parts.clear();
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!zip) return false;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0) continue;
        const QString name = QString::fromUtf8(st.name);
        // Folder entries have no content and are left out.
        if (name.endsWith(u'/')) continue;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        const zip_int64_t read = file ? zip_fread(file, data.data(), st.size) : -1;
        if (file) zip_fclose(file);
        // A part that cannot be opened or gives fewer bytes than its stated size fails the whole
        // read.
        if (read != zip_int64_t(st.size)) {
            zip_discard(zip);
            return false;
        }
        names << name;
        parts.insert(name, data);
    }
    // Nothing was changed, so discarding simply closes the archive.
    zip_discard(zip);
    return true;
}

bool WriteZipParts(const QString &fileName, const QStringList &names,
                   const QMap<QString, QByteArray> &parts)
{
    QFile::remove(fileName);
    int error = 0;
    zip_t *zip =
        zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    QList<QByteArray> keep; // the buffers live until the archive is closed
    for (const QString &name : names) {
        // libzip reads the buffers only in zip_close, and the last argument 0 leaves their
        // ownership here. A name without an entry in parts is written as an empty part.
        keep << parts.value(name);
        zip_source_t *src =
            zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        if (!src || zip_file_add(zip, name.toUtf8().constData(), src,
                                 ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // A source belongs to the archive once added, so it is freed here only if adding it
            // failed.
            if (src) zip_source_free(src);
            zip_discard(zip);
            return false;
        }
    }
    // The package is really written at this point; if that fails the archive stays open and must
    // still be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}
