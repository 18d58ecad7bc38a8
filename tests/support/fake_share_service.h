#pragma once
// A share facility under a test's control: records every call; fails with `failure` when set.
#include "platform/app_error.h"
#include "platform/share_service.h"

#include <QList>

class FakeShareService : public ShareService {
public:
    struct Call {
        QString filePath;
        QString subject;
        QString text;
    };

    FakeShareService() { ShareService::setInstance(this); }
    ~FakeShareService() override { ShareService::setInstance(nullptr); }

    QList<Call> calls;
    QString failure;  // non-empty: every share fails with this message

    QCoro::Task<void> shareFile(QString filePath, QString subject, QString text) override
    {
        calls.append({filePath, subject, text});
        if (!failure.isEmpty())
            throw AppError(failure);
        co_return;
    }
};
