/*
 * Edits the three login values of the settings file. The constructor builds the widgets and then
 * loads them through FormCreate; OK writes them back and closes the dialog, Cancel closes it
 * without writing. Opening the connection with the new values is left to the caller.
 */
#include "quenby/settings_dialog.h"

#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TOKBottomDlg::TOKBottomDlg(const TQuenbyFolders &folders)
    : m_folders(folders), m_database(new QLineEdit(this)), m_user(new QLineEdit(this)),
      m_password(new QLineEdit(this))
{
    setObjectName(QStringLiteral("OKBottomDlg"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    m_database->setObjectName(QStringLiteral("DatabaseEdit"));
    m_user->setObjectName(QStringLiteral("UserEdit"));
    m_password->setObjectName(QStringLiteral("PasswordEdit"));
    m_password->setEchoMode(QLineEdit::Password);
    m_database->setMinimumWidth(320);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Путь к базе данных"), m_database);
    form->addRow(QStringLiteral("Пользователь базы данных"), m_user);
    form->addRow(QStringLiteral("Пароль пользователя"), m_password);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(ok, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // The outer layout belongs to the dialog and takes over the two inner ones, which were made
    // without a parent.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Comes last because it fills the edits made above.
    FormCreate();
}

void TOKBottomDlg::FormCreate()
{
    setFont(QApplication::font("QMenu"));
    const TScheduleLogin login = ReadScheduleLogin(m_folders.SettingsFileToRead());
    // A path taken from the registry is only shown here; it reaches the settings file once OK is
    // clicked.
    m_database->setText(login.Database.isEmpty() ? RegistryScheduleDatabase() : login.Database);
    m_user->setText(login.User_Name);
    m_password->setText(login.Password);
}

void TOKBottomDlg::OKBtnClick()
{
    TScheduleLogin login;
    login.Database = m_database->text();
    login.User_Name = m_user->text();
    login.Password = m_password->text();
    try {
        // This may be another file than the one read: with a read-only program folder the values
        // go to the user's file, which later reads then prefer.
        WriteScheduleLogin(m_folders.SettingsFileToWrite(), login);
    } catch (const Exception &e) {
        if (OnError) OnError(e.Message());
        // Leaving before accept() keeps the dialog open with the typed values, so the user can try
        // again.
        return;
    }
    accept();
}

void TOKBottomDlg::CancelBtnClick()
{
    reject();
}
