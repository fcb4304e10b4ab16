#include "platform/engine/input_requests.h"

namespace {

thread_local TInputRequestHandler t_handler;

} // namespace

TInputRequestScope::TInputRequestScope(TInputRequestHandler handler)
    : m_previous(std::move(t_handler))
{
    t_handler = std::move(handler);
}

TInputRequestScope::~TInputRequestScope()
{
    t_handler = std::move(m_previous);
}

int AskInputRequest(TInputRequest &request)
{
    if (request.Answers.size() > kMaxInputAnswers) request.Answers.resize(kMaxInputAnswers);
    if (!t_handler) return request.Selected;
    // A copy: the handler may install another one while it runs.
    TInputRequestHandler handler = t_handler;
    if (!handler(request)) return 0;
    if (request.Selected < 1 || request.Selected > request.Answers.size()) return 0;
    return request.Selected;
}
