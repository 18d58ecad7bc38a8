#pragma once
// The operating system's user authentication as the device verification screen uses it:
// whether a biometric check can be made, whether the device supports user authentication at
// all, and one check with a reason text.
//
// The real implementation speaks to fprintd, the Linux fingerprint service, on the system
// D-Bus. No bus, no fprintd, no reader or no enrolled finger means "not supported".
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

struct AuthenticationOptions {
    // Only a biometric check counts (no password or PIN in its place).
    bool biometricOnly = true;
    // Let the platform show its own error dialogs.
    bool useErrorDialogs = false;
    // Keep the request alive while the application is in the background.
    bool stickyAuth = false;
    // Ask for an explicit confirmation after the check.
    bool sensitiveTransaction = true;
};

class BiometricAuth {
public:
    virtual ~BiometricAuth() = default;

    // A biometric check can be made now: a reader is present and holds an enrolled finger.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // The device supports user authentication at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // One check: true when verified, false when refused. Throws AppError when the check cannot
    // be made or ends in an error. An implementation must not touch its own members once it
    // has been suspended: the screen that owns it may close meanwhile.
    virtual QCoro::Task<bool> authenticate(QString localizedReason, AuthenticationOptions options) = 0;

    // The system's implementation, unless a test set a factory of its own.
    static std::unique_ptr<BiometricAuth> create();
    static void setFactoryForTesting(std::function<std::unique_ptr<BiometricAuth>()> factory);
    // The fprintd implementation itself (tests point it at a bus of their own).
    static std::unique_ptr<BiometricAuth> createFprintd();
};
