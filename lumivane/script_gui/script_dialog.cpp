/*
 * Runs the window in which a task's script is edited, compiled and executed, with the code tree
 * beside the text. SetTask loads the task's lines into the editor, and StoreLines writes them back
 * before a compilation, a run, a change of task or closing, so the task and not the editor is what
 * gets run. The tree borrows the context of the current task and is cleared before that context
 * compiles again or is left. Files are a separate path: opening and saving work on the editor's
 * text, which reaches the task only with the next StoreLines.
 */
#include "lumivane/script_gui/script_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/open_history.h"
#include "lumivane/controls/split_panel.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/script/glue.h"
#include "lumivane/script_gui/code_tree.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/script_host.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kCaptionFile = 113;
constexpr int kCaptionNew = 120;
constexpr int kCaptionOpen = 122;
constexpr int kCaptionReopen = 124;
constexpr int kCaptionSave = 126;
constexpr int kCaptionSaveAs = 245;
constexpr int kCaptionClose = 72;
constexpr int kCaptionView = 240;
constexpr int kMsgFileMissing = 50066;
constexpr int kImageCompile = 6;
constexpr int kImageExecute = 5;

/// A picture of the program's 20-pixel tool-bar images (none before the image module is made).
QIcon ToolImage(int index)
{
    // Without a picture the icon is empty, and the button still shows its text.
    if (!ZQ || index >= ZQ->AImages20()->Count()) return QIcon();
    return QIcon(QPixmap::fromImage(ZQ->AImages20()->Image(index)));
}

} // namespace

LV_PUBLISHED(TScriptDlg, TForm) {}

TScriptDlg::TScriptDlg(TComponent *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("ScriptDlg"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(530, 404);
    QFont dialogFont(QStringLiteral("Tahoma"));
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    layout->setMenuBar(m_menuBar);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolBar->setIconSize(QSize(20, 20));
    m_acCompile = m_toolBar->addAction(QStringLiteral("Compile"));
    m_acCompile->setObjectName(QStringLiteral("Compile"));
    m_acCompile->setIcon(ToolImage(kImageCompile));
    m_acCompile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    // The shortcut works anywhere in this window, so also while the editor has the focus.
    m_acCompile->setShortcutContext(Qt::WindowShortcut);
    // Compile passes its exceptions on, and Qt does not support exceptions that leave a slot, so
    // the call has to stay inside RunGuarded. The other handlers follow the same pattern.
    connect(m_acCompile, &QAction::triggered, this, [this] { RunGuarded([this] { Compile(); }); });
    m_acExecute = m_toolBar->addAction(QStringLiteral("Execute"));
    m_acExecute->setObjectName(QStringLiteral("Execute"));
    m_acExecute->setIcon(ToolImage(kImageExecute));
    m_acExecute->setShortcut(QKeySequence(Qt::Key_F9));
    m_acExecute->setShortcutContext(Qt::WindowShortcut);
    connect(m_acExecute, &QAction::triggered, this, [this] { RunGuarded([this] { Execute(); }); });
    m_toolBar->addSeparator();
    m_cbLang = new QComboBox(m_toolBar);
    m_cbLang->setObjectName(QStringLiteral("cbLang"));
    m_cbLang->setEditable(false);
    TStringList languages;
    TActiveScriptSite::ScriptLanguages(languages);
    m_cbLang->addItems(languages.ToStringList());
    m_toolBar->addWidget(m_cbLang);
    // "activated" comes only from a choice by the user. SetTask changes the index in code, which
    // therefore does not write the language back to the task.
    connect(m_cbLang, &QComboBox::activated, this,
            [this] { RunGuarded([this] { LanguageChosen(); }); });
    layout->addWidget(m_toolBar);

    m_panel = new TSplitPan(this);
    m_panel->setObjectName(QStringLiteral("Panel"));
    m_panel->SetOrientation(orHorizontal);
    m_scriptEdit = new QPlainTextEdit(m_panel);
    m_scriptEdit->setObjectName(QStringLiteral("ScriptEdit"));
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPointSize(10);
    m_scriptEdit->setFont(memoFont);
    m_scriptEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_scriptEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scriptEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A text edit receives its mouse events on the viewport, so a filter on the editor itself
    // would not see the double click.
    m_scriptEdit->viewport()->installEventFilter(this);
    // UpdateActions reads the editor, the tool-bar actions and the language box, so this
    // connection has to come after all of them exist.
    connect(m_scriptEdit, &QPlainTextEdit::textChanged, this, [this] { UpdateActions(); });
    m_codeTree = new TPCodeTree(m_panel);
    m_codeTree->setObjectName(QStringLiteral("CodeTree"));
    m_panel->SetFirstControl(m_scriptEdit);
    m_panel->SetSecondControl(m_codeTree);
    m_panel->SetBalance(7042);
    layout->addWidget(m_panel, 1);

    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->AddPanel(QStringLiteral("Panel0"), 100, true);
    layout->addWidget(m_status);

    m_history = new TOpenHistory(this);
    m_history->SetKey(QStringLiteral("ScriptHistory"));
    m_history->OnMenuClick = [this](const QString &file) { Reopen(file); };
    // The history must exist by now, because BuildMenu hands it the "Reopen" submenu to fill.
    BuildMenu();
    UpdateActions();
}

TScriptDlg::~TScriptDlg()
{
    // The tree is a child widget and is destroyed only after this body has run, so it gives up the
    // borrowed context first.
    if (TGlue *glue = TaskGlue(); glue && m_codeTree->Glue() == glue) m_codeTree->SetGlue(nullptr);
}

void TScriptDlg::BuildMenu()
{
    QMenu *file = m_menuBar->addMenu(LexiconText(kCaptionFile));
    file->setObjectName(QStringLiteral("mi_File"));
    // Actions made here are also put in m_taskActions, which UpdateActions disables while there is
    // no task. "Close" is added without this helper and so stays available.
    const auto add = [this](QMenu *menu, int caption, const QString &name, auto work) {
        QAction *action = menu->addAction(LexiconText(caption));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [work] { RunGuarded(work); });
        m_taskActions << action;
        return action;
    };
    add(file, kCaptionNew, QStringLiteral("New"), [this] { NewScript(); });
    add(file, kCaptionOpen, QStringLiteral("Open"), [this] { ChooseAndOpen(); });
    m_reopenMenu = file->addMenu(LexiconText(kCaptionReopen));
    m_reopenMenu->setObjectName(QStringLiteral("Reopen"));
    m_history->SetMenuItem(m_reopenMenu);
    QAction *save = add(file, kCaptionSave, QStringLiteral("Save"), [this] {
        // A script that has not been opened from or saved to a file has no name yet, so saving
        // asks for one.
        if (m_fileName.isEmpty())
            SaveAs();
        else
            SaveFile(m_fileName);
    });
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    add(file, kCaptionSaveAs, QStringLiteral("SaveAs"), [this] { SaveAs(); });
    file->addSeparator();
    QAction *closeAction = file->addAction(LexiconText(kCaptionClose));
    closeAction->setObjectName(QStringLiteral("Close"));
    connect(closeAction, &QAction::triggered, this, [this] { close(); });
    // The recent files are read again each time the menu opens.
    connect(file, &QMenu::aboutToShow, this, [this] {
        RunGuarded([this] {
            m_history->RebuildMenu();
            // "Reopen" is not among the task actions, so it tests the task here as well as the
            // list of files.
            m_reopenMenu->menuAction()->setEnabled(m_task && !m_history->Files().isEmpty());
        });
    });

    QMenu *view = m_menuBar->addMenu(LexiconText(kCaptionView));
    view->setObjectName(QStringLiteral("mi_View"));
    m_acShowResult = view->addAction(QStringLiteral("Show Result"));
    m_acShowResult->setObjectName(QStringLiteral("ShowResult"));
    m_acShowResult->setCheckable(true);
    connect(m_acShowResult, &QAction::triggered, this,
            [this] { RunGuarded([this] { SetShowResult(m_panel->Windows() != spBoth); }); });
}

TGlue *TScriptDlg::TaskGlue() const
{
    // The result is null without a task and also for a task whose context is of another kind, so
    // callers have to test it.
    return m_task ? dynamic_cast<TGlue *>(m_task->Context()) : nullptr;
}

void TScriptDlg::SetTask(TProTask *task)
{
    if (m_task && m_task != task) {
        // The task left keeps no notification that still reports to this window.
        if (TGlue *glue = TaskGlue()) {
            glue->OnBeforeCompile = nullptr;
            glue->OnAfterCompile = nullptr;
        }
        // This must come before m_task changes, since StoreLines writes to the current m_task.
        // With a null task the edits are therefore still stored in the old one, and the text just
        // stays in the editor.
        StoreLines();
    }
    // The nodes point to expressions of the old context, so they go before the tree lets go of it.
    m_codeTree->clear();
    m_codeTree->SetGlue(nullptr);
    m_task = task;
    if (task) {
        m_scriptEdit->setPlainText(task->Script()->ToStringList().join(QLatin1Char('\n')));
        // The text now equals the task's lines, so StoreLines has nothing to write until the user
        // edits.
        m_scriptEdit->document()->setModified(false);
        // MatchFixedString ignores case, so a task that stores "glue" selects an entry "Glue".
        const int index = m_cbLang->findText(task->Language(), Qt::MatchFixedString);
        if (index >= 0) {
            m_cbLang->setCurrentIndex(index);
        } else {
            // A language the program cannot run is shown as it is stored.
            m_cbLang->addItem(task->Language());
            m_cbLang->setCurrentIndex(m_cbLang->count() - 1);
        }
    }
    SetScriptCaption(QString());
    UpdateActions();
}

void TScriptDlg::SetScriptCaption(const QString &caption)
{
    // A given caption always replaces the present one; an empty one only asks for the task's title
    // if the window has no caption yet.
    if (!caption.isEmpty()) {
        SetCaption(caption);
        return;
    }
    if (!Caption().isEmpty()) return;
    if (TGlue *glue = TaskGlue()) {
        // The title is passed through the context, and the caption is what the context then
        // answers.
        glue->SetTitle(m_task->GetTitle());
        SetCaption(glue->Title());
    } else if (m_task) {
        SetCaption(m_task->GetTitle());
    }
}

void TScriptDlg::StoreLines()
{
    if (!m_task) return;
    TStringList lines;
    lines.SetText(m_scriptEdit->toPlainText());
    // The flag alone is not enough: the task's lines may have been changed elsewhere while the
    // editor stayed unmodified. The comparison catches that, and the editor's text wins.
    if (m_scriptEdit->document()->isModified() ||
        lines.ToStringList() != m_task->Script()->ToStringList())
        m_task->Script()->Assign(lines);
    m_scriptEdit->document()->setModified(false);
}

void TScriptDlg::Compile()
{
    if (!m_task) return;
    // The lines are taken from the task below, so the editor's text has to be stored there first.
    StoreLines();
    // Compiling replaces the expressions the nodes point to, so the tree is emptied before it
    // starts.
    m_codeTree->clear();
    TGlue *glue = TaskGlue();
    // For a task in another language the text has been stored and the tree emptied, but nothing is
    // compiled.
    if (!glue || m_task->Language() != QLatin1String("Glue")) return;
    glue->CompileOnly(true);
    try {
        glue->SetLines(m_task->Script()->ToStringList());
        glue->Compile();
    } catch (...) {
        // The tree is shown on failure too, since it lists the errors; the exception then goes on
        // to the caller.
        ShowTree();
        throw;
    }
    ShowTree();
}

void TScriptDlg::Execute()
{
    if (!m_task) return;
    StoreLines();
    m_codeTree->clear();
    // Undoes the compile-only mode that an earlier Compile left set in the same context; otherwise
    // it would still be set for this run.
    if (TGlue *glue = TaskGlue()) glue->CompileOnly(false);
    try {
        // Unlike Compile, this runs a task of any language; ShowTree then leaves the tree empty
        // unless the language is "Glue".
        m_task->Execute(nullptr);
    } catch (...) {
        ShowTree();
        throw;
    }
    ShowTree();
}

void TScriptDlg::ShowTree()
{
    // Rebuild only adds nodes, so the old ones must be removed first.
    m_codeTree->clear();
    // The context is asked for again after the run instead of being carried over from before it.
    TGlue *glue = TaskGlue();
    if (!glue || !m_task || m_task->Language() != QLatin1String("Glue")) return;
    m_codeTree->SetGlue(glue);
    m_codeTree->Rebuild();
}

void TScriptDlg::SelectCaretLine()
{
    m_codeTree->SelectByDataId(m_scriptEdit->textCursor().blockNumber() + 1);
}

void TScriptDlg::LanguageChosen()
{
    if (!m_task) return;
    m_task->SetLanguage(m_cbLang->currentText());
    // The tree showed the script as compiled in the language chosen before.
    m_codeTree->clear();
}

void TScriptDlg::NewScript()
{
    m_scriptEdit->clear();
    // Marks the empty text as an edit, so the next StoreLines clears the task's script as well.
    m_scriptEdit->document()->setModified(true);
    m_codeTree->clear();
    m_fileName.clear();
    // The caption is emptied first because SetScriptCaption fills in the task's title only when
    // there is none.
    SetCaption(QString());
    SetScriptCaption(QString());
}

void TScriptDlg::OpenFile(const QString &fileName)
{
    QFile file(fileName);
    // Opening comes before any change, so a file that cannot be read leaves the text, the file
    // name and the history as they were.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    m_scriptEdit->setPlainText(QString::fromUtf8(file.readAll()));
    // Loading text resets the modified flag; setting it makes the next StoreLines hand the file's
    // text to the task.
    m_scriptEdit->document()->setModified(true);
    m_codeTree->clear();
    m_fileName = fileName;
    SetCaption(fileName);
    m_history->Add(fileName);
}

void TScriptDlg::SaveFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    // The editor's text is written, as UTF-8 to match OpenFile. The modified flag stays as it is,
    // because saving to a file does not store the text in the task.
    file.write(m_scriptEdit->toPlainText().toUtf8());
    m_fileName = fileName;
    SetCaption(fileName);
    m_history->Add(fileName);
}

void TScriptDlg::Reopen(const QString &fileName)
{
    // Recent files may have been moved or deleted since; this is reported as a message, and the
    // editor keeps its text.
    if (!QFileInfo::exists(fileName)) {
        GetPrompter()->Error({kMsgFileMissing, fileName});
        return;
    }
    OpenFile(fileName);
}

void TScriptDlg::ChooseAndOpen()
{
    const QString fileName = QFileDialog::getOpenFileName(this, Caption());
    // A cancelled dialog gives an empty name, and nothing changes.
    if (!fileName.isEmpty()) OpenFile(fileName);
}

void TScriptDlg::SaveAs()
{
    const QString fileName = QFileDialog::getSaveFileName(this, Caption(), m_fileName);
    if (!fileName.isEmpty()) SaveFile(fileName);
}

void TScriptDlg::SetShowResult(bool both)
{
    m_panel->SetWindows(both ? spBoth : spFirst);
    m_acShowResult->setChecked(!both);
}

void TScriptDlg::UpdateActions()
{
    // Runs on each change of the text, so compiling and executing become available with the first
    // character and unavailable when the editor is emptied.
    const bool hasLines = !m_scriptEdit->document()->isEmpty();
    m_acCompile->setEnabled(m_task && hasLines);
    m_acExecute->setEnabled(m_task && hasLines);
    for (QAction *action : m_taskActions) action->setEnabled(m_task != nullptr);
    m_cbLang->setEnabled(m_task != nullptr);
}

void TScriptDlg::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    m_status->setVisible(Floating());
    // A window can be shown more than once before it closes. Without the flag a second show would
    // save the English layout as the one to restore.
    if (!m_layoutSwitched) {
        m_layoutSwitched = true;
        if (HasSeveralLayouts()) m_savedLayout = SwitchToEnglishInput();
    }
}

void TScriptDlg::closeEvent(QCloseEvent *event)
{
    RunGuarded([this] { StoreLines(); });
    if (!m_savedLayout.isEmpty()) ActivateLayoutByName(m_savedLayout);
    // With the name and the flag reset, the next show saves and switches the layout afresh.
    m_savedLayout.clear();
    m_layoutSwitched = false;
    TForm::closeEvent(event);
}

bool TScriptDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only watched, not consumed, so the editor still handles the double click
    // itself.
    if (watched == m_scriptEdit->viewport() && event->type() == QEvent::MouseButtonDblClick)
        RunGuarded([this] { SelectCaretLine(); });
    return TForm::eventFilter(watched, event);
}

bool EditTaskScript(TProTask *task, const QString &caption)
{
    // The text and the language are copied before the dialog opens, because it changes the task
    // itself and there is no cancel that would bring them back.
    const QString before = task->Script()->Text();
    const QString language = task->Language();
    TScriptDlg dialog(Screen().ActiveForm());
    dialog.SetTask(task);
    // This follows SetTask, so a given caption replaces the task's title set there, while an empty
    // one leaves it.
    dialog.SetScriptCaption(caption);
    dialog.ShowModal();
    // Detaching stores edits still in the editor before the comparison below. An edit that was
    // undone again compares equal and answers false.
    dialog.SetTask(nullptr);
    return task->Script()->Text() != before || task->Language() != language;
}

void InstallScriptEditor()
{
    // The key's state is read at each call of the hook, not remembered from key events.
    TaskViewHooks().DebugKeyDown = [] { return IsKeyDown(VirtualKeyOfQtKey(Qt::Key_F12)); };
}
