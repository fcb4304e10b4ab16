#pragma once
// Two persistent building blocks of published properties: a text kept inline or named by a
// location (TStringFile), and a string list that keeps only its newest lines (TStringLog).

#include "platform/classes/persistent.h"
#include "platform/rtl/strings.h"

#include <QString>

#include <memory>

/// A text that is either kept inline (Text) or named by a location (URL). With a URL only the
/// URL streams.
class TStringFile : public TPersistent {
    LV_CLASS(TStringFile)

public:
    TStringFile();
    ~TStringFile() override;

    QString URL() const { return m_url; }
    void SetURL(const QString &value) { m_url = value; }
    TStrings *Text() const { return m_text.get(); }
    /// Copies the lines.
    void SetText(TStrings *value);
    /// Copies Text and URL of another string file.
    void Assign(TPersistent *source) override;
    /// Text has lines or URL is set.
    bool HasContent() const;

private:
    bool IsTextStored() const { return m_url.isEmpty(); }

    QString m_url;
    std::unique_ptr<TStringList> m_text;
};

/// A string list that keeps its newest Size lines (0 or less keeps all); lines are added by
/// AddLines only while Enabled. Beyond Size plus a slack (1 up to 256 lines, else a tenth) the
/// oldest lines are dropped until Size remain.
class TStringLog : public TStringList {
public:
    using Self = TStringLog;
    TStringLog() = default;

    static TClass StaticClassInfo();
    static void lvPublish(TClassBuilder<TStringLog> &c);

    int Size() const { return m_size; }
    void SetSize(int value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    /// Appends the lines in one update while Enabled.
    void AddLines(const TStrings &lines);

protected:
    void Changed() override;

private:
    void Trim();

    int m_size = 0;
    bool m_enabled = false;
    bool m_trimming = false;
};

/// Registers both classes for streaming.
void RegisterStringFileClasses();
