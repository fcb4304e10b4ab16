#include "platform/gui/rtf_codec.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {

// Characters 0x80 to 0x9F of Windows code page 1252; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QChar FromCodePage(int byte)
{
    if (byte >= 0x80 && byte < 0xA0) return QChar(kCp1252High[byte - 0x80]);
    return QChar(static_cast<char16_t>(byte));
}

enum class EDest { Text, FontTable, ColorTable, Skip };

struct TRtfState {
    EDest dest = EDest::Text;
    int font = -1;
    int halfPoints = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int fore = 0;
    int back = 0;
    int skipAfterUnicode = 1;
};

// Destinations whose content is not text of the document.
bool IsSkippedDestination(const QString &word)
{
    static const QStringList skipped = {
        QStringLiteral("stylesheet"),   QStringLiteral("info"),
        QStringLiteral("pict"),         QStringLiteral("object"),
        QStringLiteral("header"),       QStringLiteral("headerl"),
        QStringLiteral("headerr"),      QStringLiteral("headerf"),
        QStringLiteral("footer"),       QStringLiteral("footerl"),
        QStringLiteral("footerr"),      QStringLiteral("footerf"),
        QStringLiteral("footnote"),     QStringLiteral("fldinst"),
        QStringLiteral("listtable"),    QStringLiteral("listoverridetable"),
        QStringLiteral("rsidtbl"),      QStringLiteral("generator"),
        QStringLiteral("themedata"),    QStringLiteral("colorschememapping"),
        QStringLiteral("latentstyles"), QStringLiteral("datastore"),
        QStringLiteral("xmlnstbl"),     QStringLiteral("filetbl"),
        QStringLiteral("revtbl"),       QStringLiteral("shp"),
        QStringLiteral("nonshppict"),   QStringLiteral("bkmkstart"),
        QStringLiteral("bkmkend"),      QStringLiteral("pntext"),
        QStringLiteral("pntxta"),       QStringLiteral("pntxtb"),
        QStringLiteral("template"),     QStringLiteral("userprops"),
        QStringLiteral("fontemb"),      QStringLiteral("objdata")};
    return skipped.contains(word);
}

class TRtfReader {
public:
    TRtfReader(QTextDocument *document, const QString &rtf)
        : m_rtf(rtf), m_document(document), m_cursor(document)
    {}

    void Run()
    {
        m_document->clear();
        m_cursor = QTextCursor(m_document);
        m_colors.append(QColor()); // a table without entries still has the automatic colour
        m_blockFormat = QTextBlockFormat();
        m_cursor.setBlockFormat(m_blockFormat);
        while (m_pos < m_rtf.size()) {
            const QChar c = m_rtf.at(m_pos);
            if (c == QLatin1Char('{')) {
                ++m_pos;
                FlushText();
                m_stack.append(m_state);
                continue;
            }
            if (c == QLatin1Char('}')) {
                ++m_pos;
                EndGroup();
                continue;
            }
            if (c == QLatin1Char('\\')) {
                ++m_pos;
                ReadControl();
                continue;
            }
            ++m_pos;
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) continue;
            Character(c);
        }
        FlushText();
        // The mark that ends the last paragraph opens no paragraph of its own.
        if (!m_textSincePar && m_document->blockCount() > 1) {
            m_cursor.movePosition(QTextCursor::End);
            m_cursor.deletePreviousChar();
        }
    }

private:
    void EndGroup()
    {
        FlushText();
        if (m_state.dest == EDest::FontTable && !m_fontName.trimmed().isEmpty()) StoreFontName();
        if (m_stack.isEmpty()) return; // an unbalanced brace: the rest is read at top level
        m_state = m_stack.takeLast();
    }

    void Character(QChar c)
    {
        switch (m_state.dest) {
            case EDest::Skip:
                return;
            case EDest::FontTable:
                if (c == QLatin1Char(';'))
                    StoreFontName();
                else
                    m_fontName += c;
                return;
            case EDest::ColorTable:
                if (c == QLatin1Char(';')) {
                    m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
                    m_red = m_green = m_blue = 0;
                    m_colorSet = false;
                }
                return;
            case EDest::Text:
                m_text += c;
                return;
        }
    }

    void StoreFontName()
    {
        QString name = m_fontName.trimmed();
        if (name.endsWith(QLatin1Char(';'))) name.chop(1);
        if (m_state.font >= 0 && !name.isEmpty()) m_fonts.insert(m_state.font, name);
        m_fontName.clear();
    }

    void ReadControl()
    {
        if (m_pos >= m_rtf.size()) return;
        const QChar c = m_rtf.at(m_pos);
        if (!c.isLetter()) {
            ++m_pos;
            ControlSymbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_rtf.size() && m_rtf.at(m_pos).isLetter() &&
               m_rtf.at(m_pos).unicode() < 128)
            ++m_pos;
        const QString word = m_rtf.mid(start, m_pos - start);
        bool hasParam = false;
        int param = 0;
        bool negative = false;
        if (m_pos < m_rtf.size() && m_rtf.at(m_pos) == QLatin1Char('-')) {
            negative = true;
            ++m_pos;
        }
        const qsizetype digits = m_pos;
        while (m_pos < m_rtf.size() && m_rtf.at(m_pos).isDigit() && m_pos - digits < 10) {
            param = param * 10 + m_rtf.at(m_pos).digitValue();
            ++m_pos;
        }
        hasParam = m_pos > digits;
        if (negative) param = -param;
        if (m_pos < m_rtf.size() && m_rtf.at(m_pos) == QLatin1Char(' ')) ++m_pos;
        Word(word, hasParam, param);
    }

    void ControlSymbol(QChar c)
    {
        switch (c.unicode()) {
            case '\\':
            case '{':
            case '}':
                Character(c);
                break;
            case '~':
                Character(QChar(0x00A0));
                break;
            case '_':
                Character(QChar(0x2011));
                break;
            case '*':
                // An optional destination: skipped unless it is one the reader knows.
                m_optional = true;
                return;
            case '\'': {
                const QString hex = m_rtf.mid(m_pos, 2);
                m_pos += hex.size();
                bool ok = false;
                const int byte = hex.toInt(&ok, 16);
                if (ok && hex.size() == 2) Character(FromCodePage(byte));
                break;
            }
            case '\r':
            case '\n':
                Paragraph();
                break;
            default:
                break; // \- and \| and the like show nothing
        }
        m_optional = false;
    }

    void Word(const QString &word, bool hasParam, int param)
    {
        const bool optional = m_optional;
        m_optional = false;
        const bool on = !hasParam || param != 0;
        if (word == QLatin1String("fonttbl")) {
            m_state.dest = EDest::FontTable;
        } else if (word == QLatin1String("colortbl")) {
            m_state.dest = EDest::ColorTable;
            m_colors.clear();
        } else if (IsSkippedDestination(word) || optional) {
            m_state.dest = EDest::Skip;
        } else if (m_state.dest == EDest::ColorTable) {
            if (word == QLatin1String("red")) m_red = std::clamp(param, 0, 255);
            if (word == QLatin1String("green")) m_green = std::clamp(param, 0, 255);
            if (word == QLatin1String("blue")) m_blue = std::clamp(param, 0, 255);
            m_colorSet = true;
        } else if (word == QLatin1String("f")) {
            if (m_state.dest == EDest::FontTable) {
                if (!m_fontName.trimmed().isEmpty()) StoreFontName();
                m_fontName.clear();
            }
            FlushText();
            m_state.font = param;
        } else if (m_state.dest != EDest::Text) {
            return;
        } else if (word == QLatin1String("par")) {
            Paragraph();
        } else if (word == QLatin1String("line")) {
            Character(QChar::LineSeparator);
        } else if (word == QLatin1String("tab")) {
            Character(QLatin1Char('\t'));
        } else if (word == QLatin1String("emdash")) {
            Character(QChar(0x2014));
        } else if (word == QLatin1String("endash")) {
            Character(QChar(0x2013));
        } else if (word == QLatin1String("bullet")) {
            Character(QChar(0x2022));
        } else if (word == QLatin1String("lquote")) {
            Character(QChar(0x2018));
        } else if (word == QLatin1String("rquote")) {
            Character(QChar(0x2019));
        } else if (word == QLatin1String("ldblquote")) {
            Character(QChar(0x201C));
        } else if (word == QLatin1String("rdblquote")) {
            Character(QChar(0x201D));
        } else if (word == QLatin1String("u")) {
            Character(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param)));
            SkipFallback();
        } else if (word == QLatin1String("uc")) {
            m_state.skipAfterUnicode = std::max(0, param);
        } else {
            CharacterFormat(word, hasParam, param, on);
        }
    }

    void CharacterFormat(const QString &word, bool hasParam, int param, bool on)
    {
        FlushText();
        if (word == QLatin1String("b")) {
            m_state.bold = on;
        } else if (word == QLatin1String("i")) {
            m_state.italic = on;
        } else if (word == QLatin1String("ul")) {
            m_state.underline = on;
        } else if (word == QLatin1String("ulnone")) {
            m_state.underline = false;
        } else if (word == QLatin1String("strike")) {
            m_state.strike = on;
        } else if (word == QLatin1String("fs")) {
            m_state.halfPoints = hasParam ? std::max(0, param) : 0;
        } else if (word == QLatin1String("cf")) {
            m_state.fore = param;
        } else if (word == QLatin1String("highlight") || word == QLatin1String("cb") ||
                   word == QLatin1String("chcbpat")) {
            m_state.back = param;
        } else if (word == QLatin1String("plain")) {
            const EDest dest = m_state.dest;
            const int skip = m_state.skipAfterUnicode;
            m_state = TRtfState();
            m_state.dest = dest;
            m_state.skipAfterUnicode = skip;
        } else if (word == QLatin1String("pard")) {
            m_blockFormat = QTextBlockFormat();
            m_cursor.setBlockFormat(m_blockFormat);
        } else if (word == QLatin1String("ql")) {
            SetAlignment(Qt::AlignLeft);
        } else if (word == QLatin1String("qc")) {
            SetAlignment(Qt::AlignHCenter);
        } else if (word == QLatin1String("qr")) {
            SetAlignment(Qt::AlignRight);
        } else if (word == QLatin1String("qj")) {
            SetAlignment(Qt::AlignJustify);
        }
    }

    void SetAlignment(Qt::Alignment alignment)
    {
        m_blockFormat.setAlignment(alignment);
        m_cursor.setBlockFormat(m_blockFormat);
    }

    // The characters standing in for a \u character in readers without Unicode.
    void SkipFallback()
    {
        for (int n = m_state.skipAfterUnicode; n > 0 && m_pos < m_rtf.size(); --n) {
            const QChar c = m_rtf.at(m_pos);
            if (c == QLatin1Char('{') || c == QLatin1Char('}')) return;
            if (c == QLatin1Char('\\')) {
                if (m_rtf.mid(m_pos, 2) == QLatin1String("\\'"))
                    m_pos += 4;
                else
                    return;
            } else {
                ++m_pos;
            }
        }
    }

    void Paragraph()
    {
        FlushText();
        m_textSincePar = false;
        m_cursor.insertBlock(m_blockFormat, CharFormat());
    }

    QTextCharFormat CharFormat() const
    {
        QTextCharFormat format;
        if (const auto font = m_fonts.constFind(m_state.font); font != m_fonts.cend())
            format.setFontFamilies({*font});
        if (m_state.halfPoints > 0) format.setFontPointSize(m_state.halfPoints / 2.0);
        if (m_state.bold) format.setFontWeight(QFont::Bold);
        if (m_state.italic) format.setFontItalic(true);
        if (m_state.underline) format.setFontUnderline(true);
        if (m_state.strike) format.setFontStrikeOut(true);
        if (m_state.fore > 0 && m_state.fore < m_colors.size() && m_colors[m_state.fore].isValid())
            format.setForeground(m_colors[m_state.fore]);
        if (m_state.back > 0 && m_state.back < m_colors.size() && m_colors[m_state.back].isValid())
            format.setBackground(m_colors[m_state.back]);
        return format;
    }

    void FlushText()
    {
        if (m_text.isEmpty()) return;
        m_cursor.insertText(m_text, CharFormat());
        m_text.clear();
        m_textSincePar = true;
    }

    const QString &m_rtf;
    QTextDocument *m_document;
    QTextCursor m_cursor;
    qsizetype m_pos = 0;
    TRtfState m_state;
    QList<TRtfState> m_stack;
    QTextBlockFormat m_blockFormat;
    QHash<int, QString> m_fonts;
    QList<QColor> m_colors;
    QString m_fontName;
    QString m_text;
    int m_red = 0;
    int m_green = 0;
    int m_blue = 0;
    bool m_colorSet = false;
    bool m_optional = false;
    bool m_textSincePar = false;
};

QString EscapedText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\t') {
            out += QStringLiteral("\\tab ");
        } else if (u == QChar::LineSeparator || u == '\n') {
            out += QStringLiteral("\\line ");
        } else if (u == QChar::ParagraphSeparator) {
            out += QStringLiteral("\\par ");
        } else if (u == 0x00A0) {
            out += QStringLiteral("\\~");
        } else if (u < 32) {
            continue;
        } else if (u < 128) {
            out += c;
        } else {
            out += QStringLiteral("\\u%1?").arg(static_cast<qint16>(u));
        }
    }
    return out;
}

QString FamilyOf(const QTextCharFormat &format)
{
    const QStringList families = format.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

bool IsRtfDocumentText(const QString &text)
{
    return text.startsWith(QLatin1String("{\\rtf"));
}

void ReadRtf(QTextDocument *document, const QString &rtf)
{
    if (!IsRtfDocumentText(rtf)) {
        document->setPlainText(rtf);
        return;
    }
    TRtfReader(document, rtf).Run();
}

QString WriteRtf(const QTextDocument *document)
{
    QStringList fonts;
    QList<QColor> colors;
    const auto fontIndex = [&](const QString &family) {
        qsizetype index = fonts.indexOf(family);
        if (index < 0) {
            fonts.append(family);
            index = fonts.size() - 1;
        }
        return index;
    };
    const auto colorIndex = [&](const QColor &color) {
        qsizetype index = colors.indexOf(color);
        if (index < 0) {
            colors.append(color);
            index = colors.size() - 1;
        }
        return index + 1; // entry 0 is the automatic colour
    };
    fontIndex(document->defaultFont().family());

    QString body;
    bool firstBlock = true;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!firstBlock) body += QStringLiteral("\\par\n");
        firstBlock = false;
        body += QStringLiteral("\\pard");
        const Qt::Alignment alignment = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        if (alignment & Qt::AlignHCenter)
            body += QStringLiteral("\\qc");
        else if (alignment & Qt::AlignRight)
            body += QStringLiteral("\\qr");
        else if (alignment & Qt::AlignJustify)
            body += QStringLiteral("\\qj");
        body += QLatin1Char(' ');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            const QTextCharFormat format = fragment.charFormat();
            QString props;
            const QString family = FamilyOf(format);
            if (!family.isEmpty()) props += QStringLiteral("\\f%1").arg(fontIndex(family));
            if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
                props += QStringLiteral("\\fs%1").arg(std::lround(format.fontPointSize() * 2));
            if (format.fontWeight() >= QFont::Bold) props += QStringLiteral("\\b");
            if (format.fontItalic()) props += QStringLiteral("\\i");
            if (format.fontUnderline()) props += QStringLiteral("\\ul");
            if (format.fontStrikeOut()) props += QStringLiteral("\\strike");
            if (format.hasProperty(QTextFormat::ForegroundBrush) &&
                format.foreground().style() != Qt::NoBrush)
                props += QStringLiteral("\\cf%1").arg(colorIndex(format.foreground().color()));
            if (format.hasProperty(QTextFormat::BackgroundBrush) &&
                format.background().style() != Qt::NoBrush)
                props +=
                    QStringLiteral("\\highlight%1").arg(colorIndex(format.background().color()));
            const QString text = EscapedText(fragment.text());
            if (props.isEmpty())
                body += text;
            else
                body += QLatin1Char('{') + props + QLatin1Char(' ') + text + QLatin1Char('}');
        }
    }

    QString out = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl");
    for (qsizetype i = 0; i < fonts.size(); ++i)
        out += QStringLiteral("{\\f%1 %2;}").arg(i).arg(EscapedText(fonts[i]));
    out += QLatin1Char('}');
    if (!colors.isEmpty()) {
        out += QStringLiteral("{\\colortbl;");
        for (const QColor &color : colors)
            out += QStringLiteral("\\red%1\\green%2\\blue%3;")
                       .arg(color.red())
                       .arg(color.green())
                       .arg(color.blue());
        out += QLatin1Char('}');
    }
    out += QLatin1Char('\n') + body + QStringLiteral("\n}");
    return out;
}
