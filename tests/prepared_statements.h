#pragma once
// Collects the text of each statement the engine prepares while it lives.

#include "platform/engine/sql_trace.h"

#include <QStringList>

class PreparedStatements {
public:
    PreparedStatements()
    {
        SetTraceCallback([this](quint32 category, const QString &text) {
            if (category == quint32(1) << tfQPrepare) m_texts << text;
        });
        SetSessionTraceFlags(TTraceFlags{tfQPrepare});
    }
    ~PreparedStatements()
    {
        SetSessionTraceFlags(TTraceFlags());
        SetTraceCallback(nullptr);
    }
    PreparedStatements(const PreparedStatements &) = delete;
    PreparedStatements &operator=(const PreparedStatements &) = delete;

    const QStringList &Texts() const { return m_texts; }
    QStringList &Texts() { return m_texts; } // to clear between steps

private:
    QStringList m_texts;
};
