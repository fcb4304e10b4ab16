/*
 * Builds the login form, runs it modally and copies the typed name and password into the caller's
 * data on OK. The constructor adds all rows first and fixes the size last, because the database
 * name is cut to the room that is then left. While the dialog shows, its event filter offers key
 * presses in the two edits to LoginKeystrokeGuard and turns a press on the layout indicator into
 * the keyboard menu. showEvent switches to English input and done() returns to the earlier layout,
 * which m_savedLayout carries between them.
 */
#include "lumivane/foundation_gui/login_dialog.h"

#include "lumivane/foundation_gui/control_helpers.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/logins.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/gui/guarded.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

std::function<bool(QWidget *, QKeyEvent *)> LoginKeystrokeGuard;

namespace {
constexpr int kMaxLoginText = 31;
constexpr int kCaptionLogin = 14;
constexpr int kCaptionDatabase = 15;
constexpr int kCaptionUserName = 16;
constexpr int kCaptionPassword = 17;
// The dialog keeps its width whatever the database is called; a long name is shortened.
constexpr int kDialogWidth = 320;
// The database label ends this far inside its panel.
constexpr int kLabelMargin = 5;
} // namespace

TLoginDialog::TLoginDialog(const TDbLoginData &data, bool remote, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(remote ? QStringLiteral("Remote Login") : LexiconText(kCaptionLogin));
    auto *layout = new QVBoxLayout(this);

    // A remote login leaves both database label pointers null, which the end of the constructor
    // tests.
    if (!remote) {
        auto *top = new QHBoxLayout;
        auto *caption = new QLabel(LexiconText(kCaptionDatabase), this);
        caption->setObjectName(QStringLiteral("DatabaseCaption"));
        auto *label = new QLabel(this);
        m_databaseCaption = caption;
        m_databaseLabel = label;
        label->setObjectName(QStringLiteral("DatabaseLabel"));
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::ToolTipBase);
        label->setForegroundRole(QPalette::ToolTipText);
        // A database name that contains markup characters is shown literally and not read as rich
        // text.
        label->setTextFormat(Qt::PlainText);
        top->addWidget(caption);
        top->addWidget(label, 1);
        layout->addLayout(top);
        auto *line = new QFrame(this);
        line->setObjectName(QStringLiteral("Separator"));
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
    }

    auto *form = new QFormLayout;
    m_user = new QLineEdit(data.UserName, this);
    m_user->setObjectName(QStringLiteral("UserNameEdit"));
    m_user->setMaxLength(kMaxLoginText);
    // Disabled, not just read-only, so the edit cannot take the focus; showEvent tests this and
    // goes to the password instead.
    m_user->setEnabled(!data.UserNameReadOnly);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("PasswordEdit"));
    m_password->setMaxLength(kMaxLoginText);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(LexiconText(kCaptionUserName), m_user);
    form->addRow(LexiconText(kCaptionPassword), m_password);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    ok->setObjectName(QStringLiteral("OKButton"));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // The hook is optional, and a pixmap it leaves null keeps the button's standard look.
    if (auto &load = DialogServices().LoadOkGlyph) {
        QPixmap glyph;
        load(glyph);
        if (!glyph.isNull()) ok->setIcon(glyph);
    }
    if (auto &load = DialogServices().LoadCancelGlyph) {
        QPixmap glyph;
        load(glyph);
        if (!glyph.isNull()) cancel->setIcon(glyph);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The keyboard indicator, with several layouts only; a click opens the layout menu.
    m_layoutIndicator = new QLabel(this);
    m_layoutIndicator->setObjectName(QStringLiteral("LayoutIndicator"));
    m_layoutIndicator->setStyleSheet(
        QStringLiteral("QLabel { background-color: #000080; color: white; }"));
    m_layoutIndicator->setAlignment(Qt::AlignCenter);
    // QLabel has no clicked signal, so the press is caught in eventFilter.
    m_layoutIndicator->installEventFilter(this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_layoutIndicator);
    bottom->addWidget(buttons, 1);
    layout->addLayout(bottom);
    // Must run before the size is fixed below: a hidden indicator takes no room in the layout, a
    // visible one does.
    UpdateLayoutIndicator();
    AddLayoutChangeListener(m_layoutIndicator, [this] { UpdateLayoutIndicator(); });

    // The filter sees a key before the edit does, which lets the guard keep it from the edit.
    m_user->installEventFilter(this);
    m_password->installEventFilter(this);
    // The pop-up: "Properties" shows the program's facts in the property inspector.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu"));
    QAction *properties = m_popup->addAction(LexiconText(45));
    properties->setObjectName(QStringLiteral("mi_Properties"));
    connect(properties, &QAction::triggered, this, [this] {
        // The hook is tested again at the click, and it runs guarded because an exception must not
        // pass through Qt's signal code.
        if (PropInspectorHook) RunGuarded([this] { PropInspectorHook(nullptr); });
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Refreshed at each opening, as the hook may be filled or emptied after the dialog was
        // built.
        m_popup->actions().first()->setEnabled(bool(PropInspectorHook));
        m_popup->popup(mapToGlobal(at));
    });
    // All rows must be in the layout by now, since they decide both measures. A layout that needs
    // 280 pixels gives a width of 320, one that needs 400 gives 400.
    setFixedSize(std::max(kDialogWidth, layout->minimumSize().width()), sizeHint().height());
    if (m_databaseLabel) {
        // The room right of the caption, less the margin, within the layout's own margins.
        const QMargins margins = layout->contentsMargins();
        // With a width of 320, margins of 9, a spacing of 6 and a caption 60 wide, 320 - 9 - 9 - 6
        // - 60 - 5 leaves 231 pixels.
        const int room = width() - margins.left() - margins.right() - layout->spacing() -
                         m_databaseCaption->sizeHint().width() - kLabelMargin;
        // The blanks keep the name off the edges of the coloured label; they are added before
        // shortening, so their width is counted.
        const QString full = QLatin1Char(' ') + data.DatabaseName + QLatin1Char(' ');
        m_databaseLabel->setText(ShortenTextToWidth(full, room, m_databaseLabel->font()));
        m_databaseLabel->setMaximumWidth(room);
    }
}

QString TLoginDialog::UserName() const
{
    return m_user->text();
}

QString TLoginDialog::Password() const
{
    return m_password->text();
}

void TLoginDialog::UpdateLayoutIndicator()
{
    const bool several = HasSeveralLayouts();
    m_layoutIndicator->setVisible(several);
    m_layoutIndicator->setText(several ? QLatin1Char(' ') + LayoutLangAbbr() + QLatin1Char(' ')
                                       : QString());
}

// QDialog brings OK, Cancel, Escape and the window's close button here, so the layout is restored
// whichever way the dialog ends.
void TLoginDialog::done(int result)
{
    // The layout the user had before comes back.
    if (!m_savedLayout.isEmpty()) {
        ActivateLayoutByName(m_savedLayout);
        // Emptied so that a second call restores nothing and a later showing saves the current
        // layout afresh.
        m_savedLayout.clear();
    }
    QDialog::done(result);
}

bool TLoginDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The menu is asked to open at the indicator's lower left corner. The press is consumed even
    // when no menu service is set.
    if (watched == m_layoutIndicator && event->type() == QEvent::MouseButtonPress) {
        if (auto &popup = DialogServices().PopupKeyboardMenu)
            popup(this, m_layoutIndicator->mapToGlobal(QPoint(0, m_layoutIndicator->height())));
        return true;
    }
    // The guard is tested before use because calling an empty std::function throws. Limiting
    // watched to the two edits is what makes the cast to QWidget valid.
    if (event->type() == QEvent::KeyPress && LoginKeystrokeGuard &&
        (watched == m_user || watched == m_password)) {
        if (LoginKeystrokeGuard(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TLoginDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Names and passwords are typed in US English with Caps Lock off while the dialog shows.
    if (m_savedLayout.isEmpty() && HasSeveralLayouts()) m_savedLayout = SwitchToEnglishInput();
    // The first box still to be filled gets the focus: a preset or disabled user name sends it to
    // the password.
    if (m_user->isEnabled() && m_user->text().isEmpty())
        m_user->setFocus();
    else
        m_password->setFocus();
}

bool ShowLoginDialog(TDbLoginData &data, bool remote)
{
    TLoginDialog dialog(data, remote);
    // Hidden before the modal loop starts, so the splash window cannot cover the dialog.
    if (auto &hide = DialogServices().HideSplash) hide();
    const bool ok = dialog.exec() == QDialog::Accepted;
    // On cancel the caller's data stays untouched and the splash is not shown again.
    if (!ok) return false;
    if (auto &show = DialogServices().ShowSplash) show();
    // The dialog is a local object that outlives exec(), so its edits can still be read here.
    data.UserName = dialog.UserName();
    data.Password = dialog.Password();
    return true;
}

void InstallLoginDialog()
{
    // The assignment replaces whatever the slot held before.
    LoginDialogService = ShowLoginDialog;
}
