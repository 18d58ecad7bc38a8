#pragma once
// A scripted stand-in for the operating system's user authentication: what each of the three
// calls answers (or the error it throws), whether the check waits until the test lets it end,
// and every call it received.
#include "platform/app_error.h"
#include "platform/biometric_auth.h"
#include "support/test_gate.h"

#include <QTimer>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorosignal.h>

struct FakeBiometricScript {
    bool canCheck = true;
    bool deviceSupported = true;
    // true: verified, false: refused; an error text makes the call throw.
    bool verified = true;
    QString canCheckError, supportedError, authenticateError;
    // The check waits for release() before it answers.
    bool hold = false;

    QStringList calls;
    QStringList reasons;
    QList<AuthenticationOptions> options;
    int finished = 0;

    // Fires once when the test lets the held checks end.
    TestGate gate;
    void release() { gate.open(); }
};

class FakeBiometricAuth : public BiometricAuth {
public:
    explicit FakeBiometricAuth(std::shared_ptr<FakeBiometricScript> script) : m_script(std::move(script)) {}

    QCoro::Task<bool> canCheckBiometrics() override
    {
        auto s = m_script;
        s->calls << QStringLiteral("canCheckBiometrics");
        if (!s->canCheckError.isEmpty())
            throw AppError(s->canCheckError);
        co_return s->canCheck;
    }
    QCoro::Task<bool> isDeviceSupported() override
    {
        auto s = m_script;
        s->calls << QStringLiteral("isDeviceSupported");
        if (!s->supportedError.isEmpty())
            throw AppError(s->supportedError);
        co_return s->deviceSupported;
    }
    // Uses only its own copy of the script once suspended: the screen may be gone by then.
    QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions opts) override
    {
        auto s = m_script;
        s->calls << QStringLiteral("authenticate");
        s->reasons << reason;
        s->options << opts;
        if (s->hold)
            co_await s->gate.wait();
        ++s->finished;
        if (!s->authenticateError.isEmpty())
            throw AppError(s->authenticateError);
        co_return s->verified;
    }

private:
    std::shared_ptr<FakeBiometricScript> m_script;
};

// Sets the fake in as the system's for as long as it lives.
struct ScopedFakeBiometrics {
    std::shared_ptr<FakeBiometricScript> script = std::make_shared<FakeBiometricScript>();
    ScopedFakeBiometrics()
    {
        auto s = script;
        BiometricAuth::setFactoryForTesting([s] { return std::make_unique<FakeBiometricAuth>(s); });
    }
    ~ScopedFakeBiometrics() { BiometricAuth::setFactoryForTesting({}); }
};
