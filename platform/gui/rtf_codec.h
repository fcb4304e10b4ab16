#pragma once
// Rich text in RTF, read into and written from a QTextDocument: paragraphs and their alignment,
// line breaks and tabs, fonts (family, size, bold, italic, underline, strike-out) and the colours
// of text and its background. What the reader does not show (pictures, embedded objects, the
// style sheet, document information, field instructions, headers and footers) is skipped.

#include <QString>

class QTextDocument;

/// True when the text is RTF (it starts with "{\rtf").
bool IsRtfDocumentText(const QString &text);

/// Replaces the document's content by the RTF text. A text that is not RTF is taken as plain
/// text; malformed RTF (unbalanced groups, unknown words) is read as far as it goes.
void ReadRtf(QTextDocument *document, const QString &rtf);

/// The document as RTF (7-bit text; other characters as \u escapes).
QString WriteRtf(const QTextDocument *document);
