#pragma once
// Collects the debug lines written while it lives; other kinds of message also go on to the
// handler that was installed before.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testing_support {

class DebugLog {
public:
    DebugLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&DebugLog::handle);
    }
    ~DebugLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    QStringList lines;
    bool contains(const QString& part) const
    {
        for (const QString& line : lines)
            if (line.contains(part))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_current)
            s_current->lines << message;
        if (s_current && s_current->m_previous && type != QtDebugMsg)
            s_current->m_previous(type, context, message);
    }
    static inline DebugLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testing_support
