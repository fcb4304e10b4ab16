#pragma once
// What a picture or an embedded document field shows in an office document: a picture field its
// picture; a document field (the record form's document box) its picture when the document is
// an image, else its type's icon beside its file name, as the box shows it.

#include <QImage>
#include <QString>

class TField;

/// The picture a graphic field holds; null when it holds none.
QImage GraphicFieldImage(TField *field);
/// True when the field holds an embedded document (the document box's header first).
bool IsDocumentField(TField *field);
/// The document box's form of the field's document; null for an empty field.
QImage DocumentFieldImage(TField *field);
/// A page with a folded corner and a band whose colour follows the type (its file suffix), for
/// a document type without a picture of its own. Safe off the main thread.
QImage DocumentTypeIcon(const QString &suffix);
