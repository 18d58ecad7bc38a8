#pragma once
// File dialogs under a test's control: each call takes the next scripted answer (a path, a
// cancel or an error); with nothing scripted the dialog is cancelled. Calls are recorded.
#include "platform/app_error.h"
#include "platform/file_dialogs.h"

#include <QList>

class FakeFileDialogs : public FileDialogs {
public:
    struct Answer {
        enum class Kind { Path, Cancel, Error } kind = Kind::Cancel;
        QString text;  // the path, or the error's message
    };

    FakeFileDialogs() { FileDialogs::setInstance(this); }
    ~FakeFileDialogs() override { FileDialogs::setInstance(nullptr); }

    void answerPath(const QString& path) { m_answers.append({Answer::Kind::Path, path}); }
    void answerCancel() { m_answers.append({Answer::Kind::Cancel, {}}); }
    void answerError(const QString& message) { m_answers.append({Answer::Kind::Error, message}); }

    QList<OpenOptions> openCalls;
    QList<SaveOptions> saveCalls;

    QCoro::Task<std::optional<QString>> openFile(QWidget*, OpenOptions options) override
    {
        openCalls.append(options);
        co_return next();
    }
    QCoro::Task<std::optional<QString>> saveFile(QWidget*, SaveOptions options) override
    {
        saveCalls.append(options);
        co_return next();
    }

private:
    std::optional<QString> next()
    {
        if (m_answers.isEmpty())
            return std::nullopt;
        const Answer a = m_answers.takeFirst();
        if (a.kind == Answer::Kind::Error)
            throw AppError(a.text);
        if (a.kind == Answer::Kind::Cancel)
            return std::nullopt;
        return a.text;
    }
    QList<Answer> m_answers;
};
