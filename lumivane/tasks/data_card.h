#pragma once
// The data card task: the node the task belongs to, with its current record and the related
// rows of its details, becomes a bus of its own protected by a generated user name and
// password; an outside packaging tool turns that bus into a self-contained package, which is
// delivered to the output folder (or burnt to disc), logged in the docket node and reported.
//
// The packaging tool is a program outside this system: the file named by the configuration
// value "Engine" of section "Main,DataCard", else "tobrisk" in the folder "DataCard" beside the
// program (never in a folder above it). It gets the project file as its one argument and is to
// write the package into the work folder's "out" folder. The project file is readable by its
// owner only; the password never reaches a command line or a log.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/tasks/report_tasks.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TStrings;
class TStringList;
class TTaskCollection;
class TDatabus;

LV_DECLARE_EXCEPTION(EDataCardError, Exception);
LV_DECLARE_EXCEPTION(EDataCardEngineMissing, EDataCardError);

/// The message numbers of the data card's errors.
inline constexpr int kMsgNoOutputDir = 50353;
inline constexpr int kMsgOutputDirMissing = 50173;
inline constexpr int kMsgNoProfile = 50222;

/// Where a data card is logged: the names of the docket node's fields that take the package's
/// checksum, bus identities, file name and credentials. Reading a name gives the field's display
/// label when the docket node has the field; setting accepts a display label or a name.
class TCardDocket : public TDocket {
    LV_CLASS(TCardDocket)

public:
    explicit TCardDocket(TProtected *owner = nullptr) : TDocket(owner) {}

    QString CRC32Field() const { return FieldLabel(m_crc32); }
    void SetCRC32Field(const QString &value) { m_crc32 = FieldNameOf(value); }
    QString AppBusIDField() const { return FieldLabel(m_appBusID); }
    void SetAppBusIDField(const QString &value) { m_appBusID = FieldNameOf(value); }
    QString SrcBusIDField() const { return FieldLabel(m_srcBusID); }
    void SetSrcBusIDField(const QString &value) { m_srcBusID = FieldNameOf(value); }
    QString SrcRootIDField() const { return FieldLabel(m_srcRootID); }
    void SetSrcRootIDField(const QString &value) { m_srcRootID = FieldNameOf(value); }
    QString FileNameField() const { return FieldLabel(m_fileName); }
    void SetFileNameField(const QString &value) { m_fileName = FieldNameOf(value); }
    QString UserNameField() const { return FieldLabel(m_userName); }
    void SetUserNameField(const QString &value) { m_userName = FieldNameOf(value); }
    QString PasswordField() const { return FieldLabel(m_password); }
    void SetPasswordField(const QString &value) { m_password = FieldNameOf(value); }

    /// The field names as stored.
    QString CRC32Name() const { return m_crc32; }
    QString AppBusIDName() const { return m_appBusID; }
    QString SrcBusIDName() const { return m_srcBusID; }
    QString SrcRootIDName() const { return m_srcRootID; }
    QString FileNameName() const { return m_fileName; }
    QString UserNameName() const { return m_userName; }
    QString PasswordName() const { return m_password; }

    void Assign(TPersistent *source) override;

protected:
    void ResetNames() override;

private:
    void DefineProperties(TFiler *filer) override;

    QString m_crc32, m_appBusID, m_srcBusID, m_srcRootID, m_fileName, m_userName, m_password;
};

class TDataCard : public TProTask {
    LV_CLASS(TDataCard)

public:
    explicit TDataCard(TComponent *owner);
    ~TDataCard() override;

    TCardDocket *Docket() const { return m_docket.get(); }
    void SetDocket(TCardDocket *value) { m_docket->Assign(value); }
    bool FlatApp() const { return m_flatApp; }
    void SetFlatApp(bool value) { m_flatApp = value; }
    bool ThinApp() const { return m_thinApp; }
    void SetThinApp(bool value) { m_thinApp = value; }
    QString AppDirName() const { return m_appDirName; }
    void SetAppDirName(const QString &value) { m_appDirName = value; }
    QString OutputDir() const { return m_outputDir; }
    /// A folder on an optical disc (an iso9660 or udf mount) is reduced to the disc's root.
    void SetOutputDir(const QString &value);
    QString UserName() const { return m_userName; }
    void SetUserName(const QString &value) { m_userName = value; }
    QString Password() const { return m_password; }
    void SetPassword(const QString &value) { m_password = value; }
    QString AppTemplate() const { return m_appTemplate; }
    void SetAppTemplate(const QString &value) { m_appTemplate = value; }
    /// "Default Printer" when empty; setting that text (any case) stores empty.
    QString PrinterName() const;
    void SetPrinterName(const QString &value);
    TDataCardActions Actions() const { return m_actions; }
    void SetActions(TDataCardActions value) { m_actions = value; }
    TProTask *OnGetUserName() const { return m_onGetUserName; }
    void SetOnGetUserName(TProTask *value) { LinkTask(m_onGetUserName, value); }
    TProTask *OnGetPassword() const { return m_onGetPassword; }
    void SetOnGetPassword(TProTask *value) { LinkTask(m_onGetPassword, value); }
    TProTask *OnGetProfileName() const { return m_onGetProfileName; }
    void SetOnGetProfileName(TProTask *value) { LinkTask(m_onGetProfileName, value); }
    TProTask *OnGetProfileText() const { return m_onGetProfileText; }
    void SetOnGetProfileText(TProTask *value) { LinkTask(m_onGetProfileText, value); }
    /// "profile1.txt" when empty.
    QString ProfileFat() const;
    void SetProfileFat(const QString &value) { m_profileFat = value; }
    /// "profile0.txt" when empty.
    QString ProfileThin() const;
    void SetProfileThin(const QString &value) { m_profileThin = value; }
    /// The fields of the task's data set that supply the password and the user name (read as
    /// display labels); setting one computes the value at once.
    QString PwdFieldName() const;
    void SetPwdFieldName(const QString &value);
    QString UserFieldName() const;
    void SetUserFieldName(const QString &value);
    TTaskCollection *PrinterMenu() const { return m_printerMenu.get(); }
    void SetPrinterMenu(TTaskCollection *value);

    // ---- Results of the last run
    /// The report lines (user name, password, file, size, CRC-32, GUID).
    TStrings *ReportLines() const { return m_reportLines.get(); }
    QString PackageName() const { return m_packageName; }
    QString PackageCRC() const { return m_crc; }
    qint64 PackageSize() const { return m_size; }
    QString NewBusGUID() const { return m_newGUID; }
    QString TargetFolder() const { return m_targetFolder; }
    /// The work folder of the last run (deleted when the run ends).
    QString WorkFolder() const { return m_workFolder; }
    bool Delivered() const { return m_delivered; }

    /// The packaging tool's path: the configured one, else "tobrisk" in "DataCard" beside the
    /// program; empty when that file is no executable.
    static QString EngineFile();
    /// Raises EDataCardEngineMissing ("DataCard Engine Missing!") when there is no tool.
    static void CheckEngine();
    /// The configured tool path (tests and the program's set-up); empty: the configuration's
    /// value "Engine" of "Main,DataCard".
    static QString &EngineOverride();

    /// OnGetUserName's outcome, else the user field's text, else "W" and four random digits.
    QString MakeUserName();
    /// OnGetPassword's outcome, else the first 16 characters of the password field, else four
    /// groups of four random digits joined by "-".
    QString MakePassword();
    /// The macros of a project file replaced: "%tmp%" everywhere, the others once.
    QString ExpandProfile(const QString &text) const;

    bool CanExecute() override;
    void Execute(TObject *sender) override;
    bool UsesNode(TComponent *component) const override;
    void ForgetField(TDataNode *node, const QString &fieldName) override;
    void Notification(TComponent *component, TOperation operation) override;

protected:
    bool ConfirmRun() override;
    void Perform() override;
    void UnlinkTask(TComponent *task) override;

private:
    void LinkTask(TProTask *&slot, TProTask *value);
    void DefineProperties(TFiler *filer) override;
    bool IsPrinterNameStored() const { return !m_printerName.isEmpty(); }
    bool IsAppDirNameStored() const { return m_appDirName != QLatin1String("Vantreel"); }
    bool IsProfileFatStored() const { return !m_profileFat.isEmpty(); }
    bool IsProfileThinStored() const { return !m_profileThin.isEmpty(); }
    bool IsPrinterMenuStored() const;
    QString FieldLabelOf(const QString &name) const;
    QString FieldNameOf(const QString &text) const;

    bool OutputOnDisc() const;
    void ResolveTarget();
    std::unique_ptr<TDatabus> BuildCopyBus(TDataNode *owner);
    void FillCopy(TDataNode *owner, TDatabus *copy);
    QString ProfileText();
    void RunAndWait(const QString &program, const QStringList &arguments, const QString &folder);
    void Deliver();
    void WriteDocketRecord(TDataNode *owner);
    void MakeReportLines();
    void Report();

    std::unique_ptr<TCardDocket> m_docket;
    std::unique_ptr<TTaskCollection> m_printerMenu;
    std::unique_ptr<TStringList> m_reportLines;
    bool m_flatApp = false;
    bool m_thinApp = false;
    QString m_appDirName = QStringLiteral("Vantreel");
    QString m_outputDir;
    QString m_userName;
    QString m_password;
    QString m_appTemplate;
    QString m_printerName;
    TDataCardActions m_actions;
    QString m_profileFat;
    QString m_profileThin;
    QString m_pwdField;
    QString m_userField;
    TProTask *m_onGetUserName = nullptr;
    TProTask *m_onGetPassword = nullptr;
    TProTask *m_onGetProfileName = nullptr;
    TProTask *m_onGetProfileText = nullptr;

    // Run-time state.
    QString m_workFolder;
    QString m_targetFolder;
    QString m_packageName;
    QString m_crc;
    qint64 m_size = 0;
    QString m_newGUID;
    bool m_filled = false;
    bool m_delivered = false;
};

/// Registers TCardDocket and TDataCard for streaming.
void RegisterDataCardClasses();
