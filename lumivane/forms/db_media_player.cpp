/*
 * Plays media kept in a database field by unpacking it to a temporary file, and packs a dropped
 * file back into that field. Data link callbacks drive loading: a record change either reloads the
 * media or unloads it, which also deletes the temporary file. Erasing and dropping share one
 * pattern, in which BeginTempEdit opens an edit if none is open, the field is changed, and
 * EndTempEdit posts or cancels according to m_postAfter. The form's variant adds a confirmation
 * before erasing, loads on the field extension's word and reports BLOB errors.
 */
#include "lumivane/forms/db_media_player.h"

#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/fields/field_ext.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAudioOutput>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

namespace {

inline constexpr int kMsgEraseQuery = 50077;
// How far Step and Back move, in milliseconds.
inline constexpr qint64 kStepMs = 1000;

// Set-key state is left out here, unlike in keyPressEvent, so EndTempEdit neither posts nor
// cancels in that state. A null data set counts as not editing.
bool InEditState(TDataSet *ds)
{
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

} // namespace

TDBMPlayer::TDBMPlayer(QWidget *parent)
    : QWidget(parent), m_player(new QMediaPlayer(this)), m_audio(new QAudioOutput(this)),
      m_header(std::make_unique<TMMBlobHeader>())
{
    RegisterBlobHeaderClasses();
    m_player->setAudioOutput(m_audio);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The order of this table must match the TMPBtnType values, because m_buttons is filled by
    // table position and read by those values.
    const struct {
        const char *name;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {"btPlay", QStyle::SP_MediaPlay},         {"btPause", QStyle::SP_MediaPause},
        {"btStop", QStyle::SP_MediaStop},         {"btNext", QStyle::SP_MediaSkipForward},
        {"btPrev", QStyle::SP_MediaSkipBackward}, {"btStep", QStyle::SP_MediaSeekForward},
        {"btBack", QStyle::SP_MediaSeekBackward},
    };
    for (int i = 0; i < 7; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(buttons[i].name));
        button->setIcon(style()->standardIcon(buttons[i].icon));
        // The buttons refuse focus so that a click on one does not take the keyboard away from the
        // player, whose keyPressEvent handles the keys.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        m_buttons[i] = button;
    }
    row->addStretch();
    connect(m_buttons[btPlay], &QToolButton::clicked, m_player, &QMediaPlayer::play);
    connect(m_buttons[btPause], &QToolButton::clicked, m_player, &QMediaPlayer::pause);
    connect(m_buttons[btStop], &QToolButton::clicked, m_player, &QMediaPlayer::stop);
    connect(m_buttons[btNext], &QToolButton::clicked, this,
            [this] { m_player->setPosition(m_player->duration()); });
    connect(m_buttons[btPrev], &QToolButton::clicked, this, [this] { m_player->setPosition(0); });
    connect(m_buttons[btStep], &QToolButton::clicked, this,
            [this] { m_player->setPosition(m_player->position() + kStepMs); });
    // Stepping back stops at the start: from 400 ms the target would be -600, which becomes 0.
    connect(m_buttons[btBack], &QToolButton::clicked, this,
            [this] { m_player->setPosition(qMax<qint64>(0, m_player->position() - kStepMs)); });
    resize(7 * 28, 28);
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnEditingChange = [this] { UpdateAcceptFiles(); };
    m_link.OnActiveChange = [this] {
        UpdateAcceptFiles();
        DataChange();
    };
    // The player writes the field itself when it imports or erases.
    m_link.OnUpdateData = nullptr;
}

TDBMPlayer::~TDBMPlayer()
{
    // The handlers capture this, and the link outlives the destructor's body, so they are cleared
    // before anything is torn down.
    m_link.OnDataChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnActiveChange = nullptr;
    try {
        Unload();
    } catch (...) {
        // The temporary file may already be gone; nothing is left to do for it.
    }
}

QToolButton *TDBMPlayer::Button(TMPBtnType button) const
{
    return m_buttons[button];
}

void TDBMPlayer::SetDataField(const QString &name)
{
    m_link.SetFieldName(name);
    UpdateAcceptFiles();
    DataChange();
}

void TDBMPlayer::SetReadOnly(bool value)
{
    m_link.SetReadOnly(value);
    UpdateAcceptFiles();
}

void TDBMPlayer::SetAutoEdit(bool value)
{
    m_autoEdit = value;
    UpdateAcceptFiles();
}

void TDBMPlayer::SetAutoLoad(bool value)
{
    if (m_autoLoad == value) return;
    m_autoLoad = value;
    DataChange();
}

bool TDBMPlayer::CanModifyField() const
{
    return Field() && Field()->CanModify() && !m_link.ReadOnly();
}

// Drops are accepted while the record is being edited, or while browsing if auto-edit could open
// an edit on a modifiable field. The result depends on the link, the field and both flags, so a
// change to one of them has to be followed by this call.
void TDBMPlayer::UpdateAcceptFiles()
{
    m_acceptFiles = m_link.IsEditing() || (m_autoEdit && CanModifyField());
    setAcceptDrops(m_acceptFiles);
}

void TDBMPlayer::DataChange()
{
    // Decided before m_loaded is cleared, since Load gives up when that flag is set. With
    // auto-load off, moving to another record while browsing unloads the media, but a change
    // during an edit reloads media that was already showing.
    const bool reload = m_autoLoad || (m_link.IsEditing() && m_loaded);
    m_loaded = false;
    if (reload)
        Load();
    else
        Unload();
}

void TDBMPlayer::Unload()
{
    const QString file = m_fileName;
    m_player->stop();
    // The player has to let go of the file before it is removed below, as Windows refuses to
    // delete a file that is held open.
    m_player->setSource(QUrl());
    m_fileName.clear();
    if (!file.isEmpty()) QFile::remove(file);
    for (QToolButton *button : m_buttons) button->setEnabled(false);
    update();
}

void TDBMPlayer::Load()
{
    Unload();
    TField *field = Field();
    // Unload has already run, so a null field, a closed data set or a disabled player ends up with
    // no media. Callers must come with m_loaded false, otherwise the media is dropped and not
    // loaded again.
    if (m_loaded || !m_link.Active() || !field || !isEnabled() || field->IsNull()) return;
    m_postAfter = false;
    auto *blob = dynamic_cast<TBlobField *>(field);
    const QByteArray stored = blob ? blob->AsBytes() : field->Value().toByteArray();
    // Unpacking comes first because the header it is given supplies the name for the temporary
    // file.
    const QByteArray media = UnpackBlobDocument(stored, m_header.get());
    m_fileName = WriteTempDocument(m_header->FileName(), media);
    // An empty document still counts as loaded, but the buttons stay disabled from Unload and
    // Enter finds no source to play.
    if (!media.isEmpty()) {
        m_player->setSource(QUrl::fromLocalFile(m_fileName));
        for (QToolButton *button : m_buttons) button->setEnabled(true);
    }
    m_loaded = true;
}

bool TDBMPlayer::BeginTempEdit()
{
    // Remembers whether the edit was the user's, so that EndTempEdit leaves such an edit open for
    // the user to finish.
    m_wasEditing = m_link.IsEditing();
    if (!m_wasEditing && m_link.Active() && m_autoEdit && CanModifyField()) m_link.Edit();
    return m_link.IsEditing();
}

void TDBMPlayer::EndTempEdit()
{
    TDataSet *ds = m_link.DataSet();
    if (m_wasEditing || !InEditState(ds)) return;
    if (m_postAfter)
        ds->Post();
    else
        ds->Cancel();
}

// Returns false, with the field untouched, when the query handler refuses or the field is not a
// BLOB. It does not open an edit itself; FilesDropped does that beforehand.
bool TDBMPlayer::Import(const QString &fileName, const QString &commentary)
{
    bool allow = true;
    if (OnImportQuery) OnImportQuery(this, fileName, allow);
    if (!allow) return false;
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob) return false;
    // Read before anything changes: a file that cannot be read leaves the field as it was.
    const QByteArray bytes = ReadWholeFile(fileName);
    m_player->stop();
    // Only the source is cleared. m_fileName keeps its value, so the next Unload still deletes the
    // old temporary file.
    m_player->setSource(QUrl());
    m_header->SetFileName(SafeBaseName(QFileInfo(fileName).fileName()));
    m_header->SetCommentary(commentary);
    blob->SetAsBytes(PackBlobDocument(m_header.get(), bytes));
    m_postAfter = false;
    return true;
}

void TDBMPlayer::Erase()
{
    if (!BeginTempEdit()) return;
    bool allow = true;
    try {
        if (OnEraseQuery) OnEraseQuery(this, allow);
        if (allow) {
            Unload();
            if (TField *field = Field()) field->Clear();
        }
    } catch (...) {
        // A failure part way cancels the edit opened here, then passes the error on to the caller.
        m_postAfter = false;
        EndTempEdit();
        throw;
    }
    // A refused erase ends the player's own edit without posting anything.
    m_postAfter = allow;
    EndTempEdit();
}

void TDBMPlayer::FilesDropped(const QStringList &files)
{
    if (files.isEmpty()) return;
    setFocus(Qt::OtherFocusReason);
    if (!BeginTempEdit()) return;
    bool imported = false;
    try {
        imported = Import(files.first(), QString());
    } catch (...) {
        m_postAfter = false;
        EndTempEdit();
        throw;
    }
    // A refused import cancels the temporary edit, so no unchanged record is posted.
    m_postAfter = imported;
    EndTempEdit();
}

void TDBMPlayer::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked out so that Enter, Home or Page Up on the numeric keypad match the
    // same tests as the main keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (!m_link.Active()) {
        QWidget::keyPressEvent(event);
        return;
    }
    TDataSet *ds = m_link.DataSet();
    const bool editing =
        ds && (ds->State() == dsEdit || ds->State() == dsInsert || ds->State() == dsSetKey);
    bool handled = true;
    RunGuarded([&] {
        // Delete is tested before the editing state and so works during an edit too. The other
        // keys go to the base class then, which keeps navigation from leaving a half-edited
        // record.
        if (key == Qt::Key_Delete) {
            Erase();
        } else if (editing) {
            handled = false;
        } else if ((key == Qt::Key_PageUp || key == Qt::Key_Home) && mods == Qt::ControlModifier) {
            ds->First();
        } else if ((key == Qt::Key_PageDown || key == Qt::Key_End) && mods == Qt::ControlModifier) {
            ds->Last();
        } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
            // Repeated Enter presses move through the states: the first loads, the second plays,
            // the third pauses.
            if (!m_loaded)
                Load();
            else if (m_player->playbackState() == QMediaPlayer::PlayingState)
                m_player->pause();
            else if (!m_player->source().isEmpty())
                m_player->play();
        } else if (key == Qt::Key_PageUp && mods == Qt::NoModifier) {
            ds->Prior();
        } else if (key == Qt::Key_PageDown && mods == Qt::NoModifier) {
            ds->Next();
        } else {
            handled = false;
        }
    });
    if (!handled) QWidget::keyPressEvent(event);
}

void TDBMPlayer::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void TDBMPlayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    // Skipped when media is loaded, because Load would unload it and then stop at its m_loaded
    // check.
    if (!m_loaded) RunGuarded([this] { Load(); });
    setFocus(Qt::MouseFocusReason);
}

void TDBMPlayer::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_acceptFiles && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TDBMPlayer::dropEvent(QDropEvent *event)
{
    QStringList files;
    // Links that are not local files are skipped, and a drop made up only of those is not
    // accepted.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    DropFiles(files);
}

void TDBMPlayer::DropFiles(const QStringList &files)
{
    if (files.isEmpty()) return;
    m_dropped = files;
    // The import runs after the drop has ended, as its own step.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Taking the list empties m_dropped. If two drops arrive before the queue runs, the
            // first call imports the later drop's file and the second call gets an empty list, on
            // which FilesDropped returns at once.
            const QStringList dropped = std::exchange(m_dropped, {});
            RunGuarded([&] { FilesDropped(dropped); });
        },
        Qt::QueuedConnection);
}

// ---- TDFDBMPlayer ----------------------------------------------------------------------------------

TDFDBMPlayer::TDFDBMPlayer(TDutyForm *form, QWidget *parent) : TDBMPlayer(parent), m_form(form)
{
    // A refusal here makes Erase keep the field's content and cancel the edit it opened.
    OnEraseQuery = [this](QObject *, bool &allow) {
        allow =
            GetPrompter()->Confirm({kMsgEraseQuery, Field() ? Field()->DisplayLabel() : QString()});
    };
}

TFieldExt *TDFDBMPlayer::Extension() const
{
    return Field() ? FieldExtOf(Field()) : nullptr;
}

void TDFDBMPlayer::Load()
{
    TFieldExt *ext = Extension();
    if (!ext || !ext->NeedsReread()) return;
    try {
        TDBMPlayer::Load();
    } catch (const std::exception &error) {
        // An error that ReportBlobError does not take, shown by its returning false, goes on to
        // the caller.
        if (!ReportBlobError(error, Field())) throw;
    }
}

void TDFDBMPlayer::focusInEvent(QFocusEvent *event)
{
    TDBMPlayer::focusInEvent(event);
    m_form->SetCurrentControl(this);
}
