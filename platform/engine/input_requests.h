#pragma once
// Questions the engine asks while it opens a table ("input requests"): what happened, the
// answers it offers (at most four), the one it would take, and whether the answer may be kept
// for later requests of the same kind. The program answers them through a handler installed on
// the thread that opens the table; without one the engine takes its preselected answer.

#include <QList>
#include <QString>

#include <functional>

/// The kinds of requests the table drivers ask.
enum TInputRequestId : qint32 {
    irIndexFileMissing = 1,
    irBlobFileMissing = 3, // a Paradox table's ".mb"
    irMemoFileMissing = 4, // a dBase table's ".dbt"
};

/// One answer: a short keyword and the help text that explains it.
struct TInputAnswer {
    QString Keyword;
    QString Help;
};

/// At most this many answers are offered.
inline constexpr int kMaxInputAnswers = 4;

struct TInputRequest {
    qint32 Id = 0;
    QString Message;
    QList<TInputAnswer> Answers;
    /// The answer taken, 1-based; in: the engine's preselection.
    int Selected = 1;
    /// The handler may keep the answer for further requests of this id.
    bool Save = false;
};

/// Answers a request: true with Selected set to go on, false to abort the operation.
using TInputRequestHandler = std::function<bool(TInputRequest &request)>;

/// Installs a handler for the calling thread while it lives; the previous one comes back after.
class TInputRequestScope {
public:
    explicit TInputRequestScope(TInputRequestHandler handler);
    ~TInputRequestScope();
    TInputRequestScope(const TInputRequestScope &) = delete;
    TInputRequestScope &operator=(const TInputRequestScope &) = delete;

private:
    TInputRequestHandler m_previous;
};

/// Asked by a driver. Answers the 1-based answer to take, or 0 when the operation is to be
/// aborted. Without a handler the preselected answer is taken. A handler's out-of-range
/// selection counts as an abort.
int AskInputRequest(TInputRequest &request);
