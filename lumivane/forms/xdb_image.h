#pragma once
// TXDBImage: the picture of a BLOB field of the current record. The format is recognised from
// the field's first bytes (bitmap, JPEG, icon, GIF, the data set's own graphic); drawn fields
// give their own picture. A picture is fitted into the control keeping its aspect ratio when
// stretched; else the control takes the picture's size (so that a scrolling parent scrolls).
// Cut, copy, paste and Delete work while the record is edited; the field is written when the
// record is posted, an unchanged JPEG or GIF as the very bytes it was read from.

#include "lumivane/forms/db_editors.h"
#include "platform/graphics/bitmaps.h"

#include <QWidget>

class TMemoryStream;

class TXDBImage : public QWidget {
public:
    explicit TXDBImage(QWidget *parent);
    ~TXDBImage() override;

    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataField(const QString &name) { m_link.SetFieldName(name); }
    QString DataField() const { return m_link.FieldName(); }
    TField *Field() const { return m_link.Field(); }
    TEditorLink &Link() { return m_link; }
    bool ReadOnly() const { return m_link.ReadOnly(); }
    void SetReadOnly(bool value) { m_link.SetReadOnly(value); }

    TPicture *Picture() { return &m_picture; }
    const TPicture *Picture() const { return &m_picture; }
    bool IsPictureEmpty() const;
    /// The picture's pixels (null without a picture).
    QImage PictureImage() const;
    /// The default file extension of the picture's format ("bmp" without a picture).
    QString GraphicExtension() const;
    /// Writes the picture in its own format; nothing when empty.
    void SaveToFile(const QString &fileName) const;

    bool Center() const { return m_center; }
    bool Stretch() const { return m_stretch; }
    void SetCenter(bool value);
    /// Also enlarges small and shrinks large pictures.
    void SetStretch(bool value);
    bool QuickDraw() const { return m_quickDraw; }
    void SetQuickDraw(bool value) { m_quickDraw = value; }
    bool AutoDisplay() const { return m_autoDisplay; }
    /// Turning it on loads the picture of the current record.
    void SetAutoDisplay(bool value);
    /// The picture of the current record has been read (or the control was changed since).
    bool Loaded() const { return m_loaded; }
    /// The picture was changed in the control and is written to the field at post.
    bool Modified() const { return m_modified; }
    /// Tells the control its picture changed (marks the field for writing once loaded).
    virtual void PictureChanged();
    /// Reads the picture of the current record, when CanLoad. A format the control cannot read
    /// throws EInvalidGraphic (the picture then stays empty).
    virtual void LoadPicture();

    /// Clipboard: cut and paste only while the record is edited.
    void CutToClipboard();
    virtual void CopyToClipboard();
    void PasteFromClipboard();
    /// Empties the picture (edited record only).
    void ClearPicture();
    /// The stored picture of the record again.
    virtual void Reset();
    /// Fills the parent when stretched, centred or empty; else takes the picture's size.
    virtual void AdjustSize();

protected:
    /// Puts the record into edit mode before a change (nothing here).
    virtual void BeginEdit() {}
    virtual bool CanLoad() const { return !m_loading && !m_loaded; }
    /// Writes the picture into the field (at post). An empty picture clears the field; a
    /// picture that cannot be written throws, so the post fails and the stored one stays.
    virtual void UpdateData();
    /// The area the control fills when it does not take the picture's size.
    virtual QSize FillSize() const;
    /// The text shown while no picture is loaded, without its brackets.
    virtual QString CaptionText() const;
    void DataChange();
    /// The record went into or out of editing: the stored picture is shown again.
    virtual void EditingChange();
    bool Loading() const { return m_loading; }

    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    TEditorLink m_link;

private:
    TPicture m_picture;
    std::unique_ptr<TMemoryStream> m_stream;
    bool m_center = false;
    bool m_stretch = false;
    bool m_loading = false;
    bool m_updating = false;
    bool m_quickDraw = true;
    bool m_enlargeSmall = false;
    bool m_autoDisplay = true;
    bool m_shrinkLarge = false;
    bool m_loaded = false;
    bool m_modified = false;
};
