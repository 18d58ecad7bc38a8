#pragma once
// An opener under a test's control: records every address and answers as scripted (opened,
// refused, or a platform error); with nothing scripted it answers `defaultResult`.
#include "platform/app_error.h"
#include "platform/url_opener.h"

#include <QList>
#include <optional>

class FakeUrlOpener : public UrlOpener {
public:
    enum class Answer { Opened, Refused, Error };

    FakeUrlOpener() { UrlOpener::setInstance(this); }
    ~FakeUrlOpener() override { UrlOpener::setInstance(nullptr); }

    void script(QList<Answer> answers) { m_answers = std::move(answers); }

    QList<QUrl> opened;
    bool defaultResult = true;

    QCoro::Task<bool> open(QUrl url) override
    {
        opened.append(url);
        if (m_answers.isEmpty())
            co_return defaultResult;
        const Answer a = m_answers.takeFirst();
        if (a == Answer::Error)
            throw AppError(QStringLiteral("no opener"));
        co_return a == Answer::Opened;
    }
    bool canOpen(const QUrl& url) const override
    {
        asked.append(url);
        return canOpenAnswer.value_or(defaultResult);
    }
    // What canOpen() answers when set (else `defaultResult`), and every address it was asked about.
    std::optional<bool> canOpenAnswer;
    mutable QList<QUrl> asked;

private:
    QList<Answer> m_answers;
};
