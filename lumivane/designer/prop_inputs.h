#pragma once
// The input dialogs of the program: a property dialog over a small adapter component that
// publishes the asked values (one line, find and replace, passwords, credentials, logins, lines,
// numbers), and the two dialogs that set or change a stored, enciphered password.

#include "platform/classes/component.h"

#include <QString>

#include <functional>
#include <memory>

class TPropDialog;
class TStringList;
class TStrings;

/// Three text values as published properties.
class T3StrAdapter : public TComponent {
    LV_CLASS(T3StrAdapter)
public:
    explicit T3StrAdapter(TComponent *owner) : TComponent(owner) {}
    QString Value1, Value2, Value3;
};

/// Lines as a published string list.
class TStrPropAdapter : public TComponent {
    LV_CLASS(TStrPropAdapter)
public:
    explicit TStrPropAdapter(TComponent *owner);
    ~TStrPropAdapter() override;
    TStrings *Lines() const;
    void SetLines(TStrings *value);

private:
    std::unique_ptr<TStringList> m_lines;
};

/// An integer kept within MinValue .. MaxValue when MinValue < MaxValue.
class TIntPropAdapter : public TComponent {
    LV_CLASS(TIntPropAdapter)
public:
    explicit TIntPropAdapter(TComponent *owner) : TComponent(owner) {}
    int Value() const { return m_value; }
    void SetValue(int value);
    int MinValue = 0;
    int MaxValue = 0;

private:
    int m_value = 0;
};

class TFloatPropAdapter : public TComponent {
    LV_CLASS(TFloatPropAdapter)
public:
    explicit TFloatPropAdapter(TComponent *owner) : TComponent(owner) {}
    double Value() const { return m_value; }
    void SetValue(double value);
    double MinValue = 0;
    double MaxValue = 0;

private:
    double m_value = 0;
};

/// Kinds of the input dialog.
enum EInputKind {
    ikValue = 0,
    ikString = 1,
    ikFindReplace = 2,
    ikPassword = 3,
    ikNewPassword = 4,
    ikCredentials = 5,
    ikOpenKey = 6,
    ikPasswordChange = 7,
    ikNameAndPassword = 8,
    ikLogin = 9,
};

/// The input dialog of a kind over a new T3StrAdapter (returned through adapter).
TPropDialog *CreateInputDialog(T3StrAdapter *&adapter, int kind, const QString &prompt,
                               const QString &caption);
/// Shows the input dialog with the three values; on OK true and the values.
bool InputValues(QString &value1, QString &value2, QString &value3, const QString &prompt,
                 const QString &caption, int kind);

bool InputText(QString &value, const QString &caption, const QString &prompt);
bool InputFindReplace(QString &find, QString &replace, const QString &caption);
/// The password dialog (kind 3); the caption defaults to lexicon 20.
bool InputPasswordText(QString &password, const QString &caption);
bool InputNewPassword(QString &password, QString &confirmation);
bool InputCredentials(QString &userName, QString &password);
bool InputNameAndPassword(QString &userName, QString &password, QString &confirmation);
bool InputPasswordChange(QString &oldPassword, QString &newPassword);
bool InputLogin(QString &userName, QString &password, QString &domain);
bool InputLines(const QString &caption, QString &text, bool readOnly = false, int maxLength = 0);
/// The number dialog behind InputInteger: the prompt gets " (min - max)" when min < max.
bool RunIntegerDialog(const QString &caption, const QString &prompt, int &value, int minimum,
                      int maximum);
bool InputFloat(const QString &caption, const QString &prompt, double &value, double minimum,
                double maximum);

/// The run-time key of the configuration store: the PasswordKey setting (empty: the built-in
/// key is used).
std::function<QString()> &PasswordRunTimeKey();
/// The stored (enciphered) form of a password under the run-time key or the built-in key.
QString EncipherPassword(const QString &password, bool runTimeKey);
/// The password of a stored form made by EncipherPassword with the same key.
QString DecipherPassword(const QString &stored, bool runTimeKey);
/// Asks a new password twice; on OK the stored text becomes its enciphered form (run-time key)
/// and message 50350 is shown.
bool SetPassword(QString &stored);
/// Asks the old and the new password; a wrong old one beeps, shows 50352 and changes nothing;
/// the right one stores the new password's enciphered form and shows 50350 (successMessage)
/// or 50351.
bool ChangePassword(QString &stored, bool runTimeKey, bool successMessage);

/// Fills the program's slots of the input and property dialogs (password question, property
/// dialog, one-line input).
void InstallPropertyDialogs();
