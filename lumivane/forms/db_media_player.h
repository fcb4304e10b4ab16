#pragma once
// TDBMPlayer: a media player bound to a BLOB field that holds a TMMBlobHeader and then the bytes
// of a media file. The media is written into a temporary file with the imported file's
// extension and played from there; the file lives only while the media is loaded. A file
// dropped on the player is imported into the field; Delete erases it. TDFDBMPlayer is the
// record form's player.

#include "lumivane/model/data/blob_documents.h"
#include "lumivane/forms/db_editors.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QToolButton;
class TDutyForm;
class TFieldExt;

/// (sender, var allow): asked before the field is erased; allow starts true.
using TEraseQueryEvent = std::function<void(QObject *sender, bool &allow)>;
/// (sender, file name, var allow): asked before a file is imported; allow starts true.
using TImportQueryEvent =
    std::function<void(QObject *sender, const QString &fileName, bool &allow)>;

enum TMPBtnType { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack };

class TDBMPlayer : public QWidget {
public:
    explicit TDBMPlayer(QWidget *parent = nullptr);
    ~TDBMPlayer() override;

    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataField(const QString &name);
    QString DataField() const { return m_link.FieldName(); }
    TField *Field() const { return m_link.Field(); }
    TEditorLink &Link() { return m_link; }
    bool ReadOnly() const { return m_link.ReadOnly(); }
    void SetReadOnly(bool value);
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool value);
    bool AutoLoad() const { return m_autoLoad; }
    void SetAutoLoad(bool value);

    /// The media of the current record is written to its temporary file (and opened when
    /// that is not empty).
    bool Loaded() const { return m_loaded; }
    /// The temporary file while loaded ("" otherwise).
    QString FileName() const { return m_fileName; }
    TMMBlobHeader *Header() const { return m_header.get(); }
    QMediaPlayer *Player() const { return m_player; }
    QToolButton *Button(TMPBtnType button) const;
    /// Files are accepted by dropping (the link is editing, or AutoEdit and the field may change).
    bool AcceptsFiles() const { return m_acceptFiles; }

    /// Writes the current record's media to a temporary file and opens it. Errors reading the
    /// header or writing the file pass to the caller.
    virtual void Load();
    /// Closes the media and deletes its temporary file.
    void Unload();
    /// Puts a file into the field (header, then its bytes); false when refused. The file is
    /// read first: a read error leaves the field unchanged.
    bool Import(const QString &fileName, const QString &commentary);
    /// The Delete key: erases the field in an edit of its own (posted) when allowed.
    void Erase();
    /// What a drop does with its files: the first one is imported in an edit of the player's
    /// own, which is posted when the import happened and cancelled when it was refused.
    void FilesDropped(const QStringList &files);
    /// Files dropped on the player: FilesDropped runs for them once the drop has ended.
    void DropFiles(const QStringList &files);

    TEraseQueryEvent OnEraseQuery;
    TImportQueryEvent OnImportQuery;

protected:
    void DataChange();
    bool BeginTempEdit();
    void EndTempEdit();
    bool CanModifyField() const;
    void UpdateAcceptFiles();

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    TEditorLink m_link;

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_audio;
    QToolButton *m_buttons[7] = {};
    std::unique_ptr<TMMBlobHeader> m_header;
    QString m_fileName;
    QStringList m_dropped;
    bool m_postAfter = false;
    bool m_autoEdit = true;
    bool m_autoLoad = true;
    bool m_wasEditing = false;
    bool m_loaded = false;
    bool m_acceptFiles = false;
};

/// The record form's player: loads only when its field's extension asks for it, reports
/// unreadable media, asks before erasing, and is the form's current editor while focused.
class TDFDBMPlayer : public TDBMPlayer {
public:
    TDFDBMPlayer(TDutyForm *form, QWidget *parent);
    TDutyForm *Form() const { return m_form; }
    TFieldExt *Extension() const;
    void Load() override;

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    TDutyForm *m_form;
};
