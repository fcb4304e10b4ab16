#pragma once
// Combo boxes of the control kit (a drop-down list of the fields of a data set, kept in step
// through a data link) and the drag object of list views, whose drag image shows the dragged
// row under a caption band.

#include "platform/db/data_source.h"
#include "platform/db/field_types.h"

#include <QComboBox>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <set>

class QDrag;
class QMimeData;
class TField;
class TFieldComboBox;

/// The program's combo box: it counts as focused when it has the keyboard focus itself.
class TMyComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    bool IsFocused() const { return hasFocus(); }
};

/// The link of a field combo box to its data set.
class TFCBoxDataLink : public TDataLink {
public:
    explicit TFCBoxDataLink(TFieldComboBox *box) : m_box(box) {}
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;

private:
    TFieldComboBox *m_box;
};

/// A drop-down list of the visible, stored, non-BLOB fields of a data set (of the accepted
/// types, when any are set), each item standing for its field.
class TFieldComboBox : public TMyComboBox {
public:
    explicit TFieldComboBox(QWidget *parent = nullptr);
    ~TFieldComboBox() override;

    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    TDataSet *GetDataSet() const { return m_link.DataSet(); }
    /// The field of the selected item; null when none is selected.
    TField *GetSelectedField() const;
    /// The data types listed; empty: every type.
    std::set<TFieldType> &AcceptedTypes() { return m_accepted; }
    TFCBoxDataLink &Link() { return m_link; }

    /// Fills the items from the data set; the first is selected when there is one.
    void FillItems();
    /// Fills again and selects the field selected before when it is still listed.
    void RefillKeepingSelection();

private:
    friend class TFCBoxDataLink;
    bool m_destroying = false;
    std::set<TFieldType> m_accepted;
    TFCBoxDataLink m_link;
};

/// The drag object of list views and the record roster.
class TTextDragObject {
public:
    explicit TTextDragObject(QWidget *control) : m_control(control) {}

    /// The header text over the image (may be empty).
    QString Caption;
    /// Several items are dragged.
    bool Multiple = false;
    /// The dragged row's rectangle in the source control.
    QRect SourceRect;

    /// Builds the drag image: the caption band, the row copied from the control and, for
    /// several items, two suggested rows; olive is transparent.
    QPixmap GetDragImages();
    /// The hot spot for a cursor position in the control's client coordinates.
    QPoint HotSpot(QPoint cursor) const;
    /// The height of the caption band of the last image (0 without a caption).
    int LabelHeight() const { return m_labelHeight; }
    /// A drag of the data with this image.
    QDrag *CreateDrag(QMimeData *data, QPoint cursor);

private:
    QPointer<QWidget> m_control;
    int m_labelHeight = 0;
};
