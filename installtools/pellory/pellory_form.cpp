/*
 * Shows the installer window and turns its fields into the properties of one TPackageInstall.
 * Construction builds the widgets first and then runs FormCreate, which loads the message table,
 * creates the installer object, reads setup.ini and fills in the captions and proposed values.
 * Edits to the folder or database field pass through LabeledEdit1Change, which decides whether the
 * setup button is enabled. SetupButtonClick writes the fields back to the installer, runs Install
 * and reports the result in a message box. The alias mode taken from the start arguments selects
 * different texts and locks the folder field.
 */
#include "installtools/pellory/pellory_form.h"

#include "installtools/pellory/package_install.h"
#include "installtools/qevcode/message_table.h"
#include "installtools/qevcode/shell_install.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// The picture at the top: a drawn package box, as the program ships no image files.
QPixmap PackagePicture()
{
    // The box fills x 10 to 62 (10 + 52) and y 26 to 64 (26 + 38). The lid's lower corners and the
    // vertical band reuse these numbers, so they must change together.
    QPixmap pm(72, 72);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x7a, 0x52, 0x2a), 2));
    p.setBrush(QColor(0xd9, 0xa8, 0x6c));
    p.drawRect(10, 26, 52, 38);
    p.setBrush(QColor(0xe8, 0xc0, 0x8a));
    const QPointF lid[] = {{10, 26}, {20, 10}, {72 - 10, 10}, {62, 26}};
    p.drawPolygon(lid, 4);
    p.setPen(QPen(QColor(0x7a, 0x52, 0x2a), 4));
    p.drawLine(36, 26, 36, 64);
    return pm;
}

// A text file in UTF-8 when it is valid UTF-8, else in code page 1251.
QString ReadText(const QString &fileName)
{
    // A file that cannot be opened gives an empty text and no error.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = f.readAll();
    // The three mark bytes are cut off here so that they do not appear as a character in the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Russian text in code page 1251 rarely passes as UTF-8: the bytes CF F0, for example, fail
    // because F0 cannot follow the lead byte CF, and the whole file is then decoded as 1251.
    return utf8.hasError() ? CodePageDecode(bytes, 1251) : text;
}

} // namespace

// The message box hook is a constructor argument because FormCreate can already report errors,
// before a caller could assign the public field. The Choose hook is used only by the button
// handlers, so it can be set afterwards.
TPelloryForm::TPelloryForm(const TPelloryStart &start, TMessageBoxHook messageBox, QWidget *parent)
    : QWidget(parent), MessageBox(std::move(messageBox)), m_start(start)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Pellory"));
    BuildWidgets();
    FormCreate();
}

// Defined here, where TPackageInstall is a complete type. The header only forward-declares it, and
// the unique_ptr needs the full type to delete it.
TPelloryForm::~TPelloryForm() = default;

// Reads the installer object, so it must not be called before FormCreate has created it.
bool TPelloryForm::AliasMode() const
{
    return m_install->AliasMode;
}

// Creates the widgets mostly without captions, since the message table is not loaded yet;
// FormCreate sets the texts. The object names give code outside the class a way to find the
// widgets.
void TPelloryForm::BuildWidgets()
{
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Picture"));
    m_picture->setPixmap(PackagePicture());
    m_picture->setAlignment(Qt::AlignTop);
    m_readme = new QPlainTextEdit(this);
    m_readme->setObjectName(QStringLiteral("ReadmeMemo"));
    m_readme->setReadOnly(true);

    m_appGroup = new QGroupBox(this);
    m_appGroup->setObjectName(QStringLiteral("AppGroup"));
    m_folderLabel = new QLabel(m_appGroup);
    m_folder = new QLineEdit(m_appGroup);
    m_folder->setObjectName(QStringLiteral("AppPathEdit"));
    m_chooseFolder = new QPushButton(QStringLiteral("..."), m_appGroup);
    m_chooseFolder->setObjectName(QStringLiteral("ChooseAppPathButton"));
    m_chooseFolder->setFixedWidth(32);
    auto *appGrid = new QGridLayout(m_appGroup);
    appGrid->addWidget(m_folderLabel, 0, 0, 1, 2);
    appGrid->addWidget(m_folder, 1, 0);
    appGrid->addWidget(m_chooseFolder, 1, 1);

    m_dbGroup = new QGroupBox(this);
    m_dbGroup->setObjectName(QStringLiteral("DatabaseGroup"));
    m_local = new QCheckBox(m_dbGroup);
    m_local->setObjectName(QStringLiteral("LocalFlag"));
    // The starting state has to match what LocalFlagClick would set for a checked box: loopback
    // address, server field disabled, database file button enabled. No handler runs to bring them
    // in line.
    m_local->setChecked(true);
    m_serverLabel = new QLabel(m_dbGroup);
    m_server = new QLineEdit(QStringLiteral("127.0.0.1"), m_dbGroup);
    m_server->setObjectName(QStringLiteral("ServerEdit"));
    m_server->setEnabled(false);
    m_dbLabel = new QLabel(m_dbGroup);
    m_dbName = new QLineEdit(m_dbGroup);
    m_dbName->setObjectName(QStringLiteral("DBNameEdit"));
    m_chooseDb = new QPushButton(QStringLiteral("..."), m_dbGroup);
    m_chooseDb->setObjectName(QStringLiteral("ChooseDBPathButton"));
    m_chooseDb->setFixedWidth(32);
    auto *dbGrid = new QGridLayout(m_dbGroup);
    dbGrid->addWidget(m_local, 0, 0, 1, 2);
    dbGrid->addWidget(m_serverLabel, 1, 0, 1, 2);
    dbGrid->addWidget(m_server, 2, 0, 1, 2);
    dbGrid->addWidget(m_dbLabel, 3, 0, 1, 2);
    dbGrid->addWidget(m_dbName, 4, 0);
    dbGrid->addWidget(m_chooseDb, 4, 1);

    m_setup = new QPushButton(this);
    m_setup->setObjectName(QStringLiteral("SetupButton"));
    m_setup->setDefault(true);
    m_setup->setEnabled(false);
    m_exit = new QPushButton(this);
    m_exit->setObjectName(QStringLiteral("ExitButton"));

    auto *top = new QHBoxLayout;
    top->addWidget(m_picture);
    top->addWidget(m_readme, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_setup);
    buttons->addWidget(m_exit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_appGroup);
    main->addWidget(m_dbGroup);
    main->addLayout(buttons);
    resize(520, 460);

    // Connected last, and before FormCreate fills the fields. The change handler may call
    // AliasMode, which needs the installer object, so no field text may change between here and
    // its creation.
    connect(m_folder, &QLineEdit::textChanged, this, [this] { LabeledEdit1Change(); });
    connect(m_dbName, &QLineEdit::textChanged, this, [this] { LabeledEdit1Change(); });
    // Uses clicked, not toggled, so a setChecked call from code does not run the handler.
    connect(m_local, &QCheckBox::clicked, this, [this] { LocalFlagClick(); });
    connect(m_chooseFolder, &QPushButton::clicked, this, [this] { ChooseAppPathButtonClick(); });
    connect(m_chooseDb, &QPushButton::clicked, this, [this] { ChooseDBPathButtonClick(); });
    connect(m_setup, &QPushButton::clicked, this, [this] { SetupButtonClick(); });
    connect(m_exit, &QPushButton::clicked, this, [this] { ExitButtonClick(); });
}

// A row outside the table gives an empty text, so a short message table leaves a caption blank
// instead of reading past the end.
QString TPelloryForm::Row(int row) const
{
    return row >= 0 && row < m_messages.size() ? m_messages[row] : QString();
}

// With a hook set, the window opens no box of its own; this lets a caller run the form without a
// user.
void TPelloryForm::ShowBox(TPelloryBox kind, const QString &text, const QString &caption)
{
    if (MessageBox) {
        MessageBox(kind, text, caption);
        return;
    }
    if (kind == TPelloryBox::Error)
        QMessageBox::critical(this, caption, text);
    else
        QMessageBox::information(this, caption, text);
}

// The order matters: messages first, because the installer object takes them; then the object with
// its alias flag; then its settings; and only then the widgets that show them.
void TPelloryForm::FormCreate()
{
    // The closing slash is required, because SetupIni and the lines below append file names
    // directly: "/media/pkg" becomes "/media/pkg/" and then "/media/pkg/setup.ini".
    const QString folder = QDir(m_start.ProgramFolder).absolutePath() + QLatin1Char('/');
    try {
        m_messages =
            LoadMessageTable(folder + QStringLiteral("setup.rus"), PelloryBuiltInMessages());
    } catch (const Exception &e) {
        // When the message file cannot be loaded, the built-in table takes its place, so the
        // window still opens with captions after the error box.
        m_messages = PelloryBuiltInMessages();
        ShowBox(TPelloryBox::Error, e.Message(), windowTitle());
    }
    m_install = std::make_unique<TPackageInstall>(folder, m_start.ProgramFile, m_messages);
    m_install->AliasMode = SlashSwitchGiven(m_start.Arguments, QStringLiteral("Alias"));
    try {
        m_install->ReadSettings();
        // Set only when ReadSettings returns without raising. While it is false,
        // LabeledEdit1Change keeps the setup button disabled and SetupButtonClick returns at once.
        m_settingsLoaded = true;
    } catch (const Exception &e) {
        // Without its settings the window installs nothing.
        ShowBox(TPelloryBox::Error, e.Message(), windowTitle());
    }

    // Empty settings leave the fields as BuildWidgets made them, so the server keeps 127.0.0.1.
    if (!m_install->DatabaseName.isEmpty()) m_dbName->setText(m_install->DatabaseName);
    if (!m_install->ServerName.isEmpty()) m_server->setText(m_install->ServerName);
    m_setup->setText(Row(18));
    m_dbGroup->setTitle(Row(19));
    m_appGroup->setTitle(Row(24));
    m_folderLabel->setText(Row(25) + QLatin1Char(':'));
    m_local->setText(Row(20));
    m_serverLabel->setText(Row(21) + QLatin1Char(':'));
    m_dbLabel->setText(Row(22) + QLatin1Char(':'));
    m_exit->setText(Row(23));

    m_onNetwork = m_start.NetworkPathTest ? m_start.NetworkPathTest(folder) : IsNetworkPath(folder);
    m_install->OnNetworkPath = m_onNetwork;
    // In both cases the user cannot choose a folder. From a network path the application folder is
    // the installer's own folder; in alias mode the proposed folder is shown but cannot be edited.
    if (m_onNetwork || AliasMode()) {
        m_folder->setEnabled(false);
        m_chooseFolder->setEnabled(false);
    }
    m_folder->setText(m_onNetwork
                          ? folder
                          : ProgramFilesFolder() + QStringLiteral("Vantreel/") + m_install->Name);

    const QString label = m_install->Label;
    if (AliasMode()) {
        setWindowTitle(Format(Row(1), {label}));
        // The new caption must be set before the next line, which quotes the button texts in the
        // instructions.
        m_setup->setText(Row(2));
        m_readme->setPlainText(Format(Row(3), {label, m_setup->text(), m_exit->text()}));
    } else {
        setWindowTitle(Format(Row(4), {label}));
        const QString readme = folder + QStringLiteral("Readme.txt");
        // The package's own readme is preferred; without one, row 5 gives general instructions
        // naming both buttons.
        m_readme->setPlainText(QFileInfo(readme).isFile()
                                   ? ReadText(readme)
                                   : Format(Row(5), {label, m_setup->text(), m_exit->text()}));
    }
    // Settles the button state explicitly, since setText sends no textChanged signal when the text
    // stays the same.
    LabeledEdit1Change();
}

// The file button browses this computer, so it is available only for a local database. Going back
// to local overwrites a typed server name with the loopback address; switching to remote keeps the
// current text for editing.
void TPelloryForm::LocalFlagClick()
{
    const bool local = m_local->isChecked();
    m_chooseDb->setEnabled(local);
    m_server->setEnabled(!local);
    if (local) m_server->setText(QStringLiteral("127.0.0.1"));
}

// Installing needs loaded settings and a database name. The application folder is also required,
// except in alias mode, where an empty folder does not block the button.
void TPelloryForm::LabeledEdit1Change()
{
    m_setup->setEnabled(m_settingsLoaded && !m_dbName->text().isEmpty() &&
                        (!m_folder->text().isEmpty() || AliasMode()));
}

void TPelloryForm::ChooseAppPathButtonClick()
{
    QString chosen;
    if (Choose)
        chosen = Choose(true, Row(26));
    else
        chosen = QFileDialog::getExistingDirectory(this, Row(26), m_folder->text());
    // An empty answer means the dialog was cancelled, and the old value stays.
    if (!chosen.isEmpty()) m_folder->setText(chosen);
}

void TPelloryForm::ChooseDBPathButtonClick()
{
    QString chosen;
    if (Choose)
        chosen = Choose(false, Row(22));
    else
        chosen = QFileDialog::getOpenFileName(this, Row(22), m_dbName->text());
    if (!chosen.isEmpty()) m_dbName->setText(chosen);
}

void TPelloryForm::ExitButtonClick()
{
    close();
}

void TPelloryForm::SetupButtonClick()
{
    // The handler is public and can be called without the button, so the disabled button alone is
    // not enough.
    if (!m_settingsLoaded) return;
    QString folder = m_folder->text().trimmed();
    // Paths are built by appending to this value, so "/opt/app" becomes "/opt/app/". An empty
    // folder stays empty, since adding a slash would turn it into the root folder.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    m_install->ApplicationFolder = folder;
    m_install->DatabaseName = m_dbName->text().trimmed();
    QString server = m_server->text().trimmed();
    // The engine's server:path form; a name that has its ":" already (the installed setup.ini
    // keeps it so) does not get a second one.
    if (!server.isEmpty() && !server.endsWith(QLatin1Char(':'))) server += QLatin1Char(':');
    m_install->ServerName = server;
    const bool alias = AliasMode();
    const QString label = m_install->Label;
    QString error;
    bool failed = false;
    {
        // The destructor restores the cursor at the end of this block, also when an exception
        // leaves it. The block closes before the message boxes below, so they appear with the
        // normal cursor.
        struct WaitCursor {
            WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
            ~WaitCursor() { QApplication::restoreOverrideCursor(); }
        } waitCursor;
        try {
            m_install->Install();
        } catch (const Exception &e) {
            // The error is only noted here and shown after the cursor has been restored.
            failed = true;
            error = e.Message();
        }
    }
    if (failed) {
        // Text and caption rows come in pairs: 10 with 12 for a failed alias run, 11 with 13 for a
        // failed installation. Success uses 6 with 8 and 7 with 9 in the same way.
        ShowBox(TPelloryBox::Error, Format(Row(alias ? 10 : 11), {label, error}),
                Row(alias ? 12 : 13));
        return;
    }
    ShowBox(TPelloryBox::Information, Format(Row(alias ? 6 : 7), {label, m_exit->text()}),
            Row(alias ? 8 : 9));
}
