#pragma once
// A share facility under a test's control: records every call with the file's content at that
// moment (a caller may remove the file once it has been handed on); fails with `failure` when
// set.
#include "platform/app_error.h"
#include "platform/share_service.h"

#include <QFile>
#include <QList>

class FakeShareService : public ShareService {
public:
    struct Call {
        QString filePath;
        QString subject;
        QString text;
        QByteArray content;  // the file as it was when it was handed on
        bool fileExisted = false;
    };

    FakeShareService() { ShareService::setInstance(this); }
    ~FakeShareService() override { ShareService::setInstance(nullptr); }

    QList<Call> calls;
    QString failure;  // non-empty: every share fails with this message

    QCoro::Task<void> shareFile(QString filePath, QString subject, QString text) override
    {
        QFile file(filePath);
        const bool opened = file.open(QIODevice::ReadOnly);
        calls.append({filePath, subject, text, opened ? file.readAll() : QByteArray(), opened});
        if (!failure.isEmpty())
            throw AppError(failure);
        co_return;
    }
};
