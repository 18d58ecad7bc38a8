#pragma once
// An opener under a test's control: records every address and answers as scripted (opened,
// refused, or a platform error); with nothing scripted it answers `defaultResult`.
#include "platform/app_error.h"
#include "platform/url_opener.h"

#include <QList>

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
    bool canOpen(const QUrl&) const override { return defaultResult; }

private:
    QList<Answer> m_answers;
};
