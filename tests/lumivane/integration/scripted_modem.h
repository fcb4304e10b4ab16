#pragma once
// A modem on the master side of a pseudo-terminal: a thread reads what the program writes,
// cuts it into commands (at CR, Ctrl-Z and ESC), keeps them, and writes the answer its script
// gives for each. An answer with a '\x01' is sent in two writes a moment apart (an
// unsolicited line after the OK); a null answer or kSilence is no answer at all.

#include <QByteArray>
#include <QList>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

struct TModemCommand {
    QByteArray Text;
    char End = '\r';
};

class TScriptedModem {
public:
    using TScript = std::function<QByteArray(const TModemCommand &command)>;
    /// The answer that is no answer.
    static constexpr const char *kSilence = "\x02";

    TScriptedModem(int masterFd, TScript script) : m_fd(masterFd), m_script(std::move(script))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~TScriptedModem()
    {
        m_stop = true;
        m_thread.join();
    }
    TScriptedModem(const TScriptedModem &) = delete;
    TScriptedModem &operator=(const TScriptedModem &) = delete;

    QList<TModemCommand> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_commands;
    }
    /// The texts of the CR-ended commands.
    QList<QByteArray> AtCommands() const
    {
        QList<QByteArray> texts;
        for (const TModemCommand &each : Commands())
            if (each.End == '\r') texts.append(each.Text);
        return texts;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_commands.clear();
    }

    /// The usual answers of a ready modem.
    static QByteArray Usual(const TModemCommand &command)
    {
        const QByteArray &text = command.Text;
        if (command.End == 26) return "\r\n+CMGS: 17\r\n\r\nOK\r\n";
        if (command.End == 27) return QByteArray();
        if (text == "AT+CPIN?") return "\r\n+CPIN: READY\r\n\r\nOK\r\n";
        if (text.startsWith("AT+CMGS=")) return "\r\n> ";
        if (text == "AT+CSQ") return "\r\n+CSQ: 21,99\r\n\r\nOK\r\n";
        if (text == "AT+CGSMS?") return "\r\n+CGSMS: 2\r\n\r\nOK\r\n";
        return "\r\nOK\r\n";
    }

private:
    void Run()
    {
        QByteArray pending;
        while (!m_stop) {
            struct pollfd fd {
                m_fd, POLLIN, 0
            };
            if (::poll(&fd, 1, 20) <= 0 || !(fd.revents & POLLIN)) continue;
            char chunk[1024];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0) continue;
            pending.append(chunk, n);
            for (;;) {
                qsizetype end = -1;
                for (qsizetype i = 0; i < pending.size(); ++i) {
                    const char c = pending.at(i);
                    if (c == '\r' || c == 26 || c == 27) {
                        end = i;
                        break;
                    }
                }
                if (end < 0) break;
                TModemCommand command{pending.left(end), pending.at(end)};
                pending.remove(0, end + 1);
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_commands.append(command);
                }
                const QByteArray answer = m_script(command);
                if (answer.isNull() || answer == kSilence) continue;
                const qsizetype split = answer.indexOf('\x01');
                if (split < 0) {
                    Write(answer);
                } else {
                    Write(answer.left(split));
                    ::usleep(100 * 1000);
                    Write(answer.mid(split + 1));
                }
            }
        }
    }
    void Write(const QByteArray &bytes)
    {
        if (bytes.isEmpty()) return;
        [[maybe_unused]] const ssize_t n = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    }

    int m_fd;
    TScript m_script;
    mutable std::mutex m_lock;
    QList<TModemCommand> m_commands;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
