#pragma once
// The script service objects "smtp", "shell" and "inputbox", the script's downloads, and the
// mail settings the mail sender takes from the personal configuration.

#include "platform/classes/component.h"
#include "platform/classes/type_info.h"

#include <QString>

#include <memory>

class TParam;

/// Asks the user for one value of a kind; the value lives in Data.
class TInputBox : public TComponent {
    LV_CLASS(TInputBox)

public:
    explicit TInputBox(TComponent *owner = nullptr);
    ~TInputBox() override;

    TParam *Data() const { return m_data.get(); }
    QString Prompt() const { return m_prompt; }
    void SetPrompt(const QString &value) { m_prompt = value; }
    /// The caption; the program's name while none is set.
    QString Title() const;
    void SetTitle(const QString &value);
    int MaxLen() const { return m_maxLen; }
    void SetMaxLen(int value) { m_maxLen = value; }
    double MinValue() const { return m_minValue; }
    void SetMinValue(double value) { m_minValue = value; }
    double MaxValue() const { return m_maxValue; }
    void SetMaxValue(double value) { m_maxValue = value; }

    /// Shows the dialog of the kind ("getstring", "gettext", "getinteger", "getfloat",
    /// "getpercent", "getdate", "gettime", "getdatetime", "getfoldername", "getprintername",
    /// "getcomputername"); true on OK, with the answer in Data. False for another kind.
    bool Ask(const QString &kind, bool &known);
    void Clear();

private:
    std::unique_ptr<TParam> m_data;
    QString m_prompt;
    QString m_title;
    int m_maxLen = 0;
    double m_minValue = -2147483648.0;
    double m_maxValue = 2147483647.0;
};

/// Adds "smtp", "shell" and "inputbox" to the script's service objects, binds the script's
/// "download" to the HTTP agent and the mail sender to the personal mail settings.
void InstallScriptServiceObjects();
