#pragma once
// A one-shot signal that a coroutine awaits (with a bound) while a callback-based platform
// call runs; the callback holds a QPointer to it, so a relay the coroutine has left is never
// touched.
#include <QObject>
#include <QString>

class AsyncRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isDone() const { return m_done; }
    QString error() const { return m_error; }
    QString value() const { return m_value; }
    void finish(const QString& value, const QString& error = {})
    {
        if (m_done)
            return;
        m_done = true;
        m_value = value;
        m_error = error;
        emit done();
    }
signals:
    void done();

private:
    bool m_done = false;
    QString m_value;
    QString m_error;
};
