/*
 * Moves text and pictures between the program and the system clipboard and judges the shape of
 * text before it is pasted. Each access goes through the local clipboard(), which throws when no
 * GUI application is running. The rules for line breaks and table text work on plain strings; the
 * clipboard variants fetch the text and hand it over, so the same checks can be run on text from
 * elsewhere.
 */
#include "lumivane/foundation_gui/clip_util.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/picture_utils.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/string_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

namespace {

QClipboard *clipboard()
{
    // The cast gives null both without an application object and with a console-only one, so
    // either case ends in the exception.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw Exception(QStringLiteral("The clipboard is not available"));
    return QGuiApplication::clipboard();
}

} // namespace

void CopyTextToClipboard(const QString &text)
{
    clipboard()->setText(text);
}

void CopyBufferToClipboard(const QString &format, const QString &text)
{
    auto *data = new QMimeData;
    QByteArray bytes = text.toUtf8();
    // The terminator is part of the data: "ab" goes out as 3 bytes.
    bytes.append('\0');
    data->setData(format, bytes);
    clipboard()->setMimeData(data);
}

void CopyPictureToClipboard(TPicture *picture)
{
    if (IsPictureEmpty(picture)) return;
    const QImage &image = picture->Graphic()->Image();
    if (dynamic_cast<TIcon *>(picture->Graphic())) {
        // RGB32 carries no transparency, so the icon's clear areas take the white laid down first.
        QImage bitmap(image.size(), QImage::Format_RGB32);
        bitmap.fill(Qt::white);
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, image);
        painter.end();
        clipboard()->setImage(bitmap);
    } else {
        clipboard()->setImage(image);
    }
}

void CutPictureToClipboard(TPicture *picture)
{
    if (IsPictureEmpty(picture)) return;
    CopyPictureToClipboard(picture);
    // Reached only once the copy has returned; if that throws, the picture keeps its graphic.
    picture->SetGraphic(nullptr);
}

bool PastePictureFromClipboard(TPicture *picture)
{
    const QMimeData *data = clipboard()->mimeData();
    if (!picture || !data || !data->hasImage()) return false;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return false;
    picture->Bitmap()->SetImage(image);
    return true;
}

bool ClipboardHasPicture()
{
    const QMimeData *data = clipboard()->mimeData();
    return data && data->hasImage();
}

bool ClipboardHasMultilineText()
{
    const QString text = clipboard()->text();
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

int LineBreakState(const QString &text)
{
    qsizetype at = text.indexOf(QLatin1Char('\n'));
    if (at < 0) at = text.indexOf(QLatin1Char('\r'));
    if (at < 0) return 0;
    // In "ab\r\n" the line feed is at index 3 of 4 characters, giving 2; in "a\n\n" the first is
    // at index 1 of 3, giving 3.
    return at == text.size() - 1 ? 2 : 3;
}

int ClipboardLineBreakState()
{
    const QMimeData *data = clipboard()->mimeData();
    if (!data || !data->hasText()) return 0;
    const QString text = data->text();
    if (text.isEmpty()) return 1;
    return LineBreakState(text);
}

bool IsTableText(const QString &text)
{
    int runs = 0;
    bool inRun = false;
    for (QChar ch : text) {
        // "a\tb" counts as a table, one run and then text; "ab\r\n" does not, because its single
        // run ends the text.
        const bool control = ch.unicode() >= 1 && ch.unicode() <= 31;
        if (control) {
            if (!inRun) ++runs;
            inRun = true;
            if (runs >= 2) return true;
        } else {
            // Text after the first run of control characters.
            if (inRun) return true;
        }
    }
    return false;
}

bool ClipboardHasTableText()
{
    const QMimeData *data = clipboard()->mimeData();
    return data && data->hasText() && IsTableText(data->text());
}

bool CheckSingleLineText(const QString &text)
{
    const int state = LineBreakState(text);
    // "a\nb" throws, "ab\n" returns true and "ab" returns false.
    if (state == 3)
        throw EClipMultiText(LexiconText(191) + QStringLiteral(":\r\n") +
                             QString(25, QLatin1Char('-')) + QStringLiteral("\r\n") +
                             EllipsizeText(Trim(text), 252));
    return state == 2;
}

bool CheckSingleLinePaste()
{
    const QMimeData *data = clipboard()->mimeData();
    if (!data || !data->hasText()) return false;
    return CheckSingleLineText(data->text());
}
