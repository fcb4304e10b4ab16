#pragma once
// The window of the package installer: the application folder, the database server and file,
// and the install button that puts the package in place and writes the database aliases
// ("/Alias": the aliases only).

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TPackageInstall;

/// How the window was started.
struct TPelloryStart {
    QString ProgramFolder;
    QString ProgramFile = QStringLiteral("pellory"); // the installer's own file name
    QStringList Arguments;
    /// Whether a folder lies on a network; empty: IsNetworkPath.
    std::function<bool(const QString &)> NetworkPathTest;
};

enum class TPelloryBox { Information, Error };

class TPelloryForm : public QWidget {
    Q_OBJECT

public:
    using TMessageBoxHook =
        std::function<void(TPelloryBox kind, const QString &text, const QString &caption)>;
    /// Asks for a folder or a file (`folder` tells which); empty when cancelled.
    using TChooseHook = std::function<QString(bool folder, const QString &caption)>;

    explicit TPelloryForm(const TPelloryStart &start, TMessageBoxHook messageBox = {},
                          QWidget *parent = nullptr);
    ~TPelloryForm() override;

    TMessageBoxHook MessageBox;
    TChooseHook Choose;

    bool AliasMode() const;
    bool SettingsLoaded() const { return m_settingsLoaded; }
    const QStringList &Messages() const { return m_messages; }
    TPackageInstall &Installer() { return *m_install; }

    // Handlers, named as the window's events.
    void ExitButtonClick();
    void SetupButtonClick();
    void LocalFlagClick();
    void ChooseAppPathButtonClick();
    void ChooseDBPathButtonClick();
    void LabeledEdit1Change();

private:
    void BuildWidgets();
    void FormCreate();
    QString Row(int row) const;
    void ShowBox(TPelloryBox kind, const QString &text, const QString &caption);

    TPelloryStart m_start;
    QStringList m_messages;
    std::unique_ptr<TPackageInstall> m_install;
    bool m_settingsLoaded = false;
    bool m_onNetwork = false;

    QLabel *m_picture = nullptr;
    QPlainTextEdit *m_readme = nullptr;
    QGroupBox *m_appGroup = nullptr;
    QLabel *m_folderLabel = nullptr;
    QLineEdit *m_folder = nullptr;
    QPushButton *m_chooseFolder = nullptr;
    QGroupBox *m_dbGroup = nullptr;
    QCheckBox *m_local = nullptr;
    QLabel *m_serverLabel = nullptr;
    QLineEdit *m_server = nullptr;
    QLabel *m_dbLabel = nullptr;
    QLineEdit *m_dbName = nullptr;
    QPushButton *m_chooseDb = nullptr;
    QPushButton *m_setup = nullptr;
    QPushButton *m_exit = nullptr;
};
