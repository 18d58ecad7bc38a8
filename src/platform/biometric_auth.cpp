#include "biometric_auth.h"

#include "app_error.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <chrono>
#include <optional>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// Each call is bounded; a scan waits at most this long for a finger.
constexpr int kCallTimeoutMs = 15000;
constexpr auto kScanTimeout = 60s;

std::function<std::unique_ptr<BiometricAuth>()>& factoryForTesting()
{
    static std::function<std::unique_ptr<BiometricAuth>()> factory;
    return factory;
}

// Everything below takes the bus by value and keeps its state in the coroutine frame, so a
// check goes on safely after the object that started it is gone.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString path, QString interface, QString method, QVariantList args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    const QDBusPendingCall pending = bus.asyncCall(message, kCallTimeoutMs);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(pending);
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

bool isError(const QDBusMessage& reply)
{
    return reply.type() != QDBusMessage::ReplyMessage;
}

QString errorTextOf(const QDBusMessage& reply)
{
    const QString message = reply.errorMessage();
    return message.isEmpty() ? reply.errorName() : reply.errorName() + QStringLiteral(": ") + message;
}

// The default reader's object path; none without a bus, without fprintd or without a reader.
QCoro::Task<std::optional<QString>> defaultDevice(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return std::nullopt;
    const QDBusMessage reply = co_await call(bus, kManagerPath, kManagerInterface, QStringLiteral("GetDefaultDevice"));
    if (isError(reply) || reply.arguments().isEmpty())
        co_return std::nullopt;
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}

// A reader that holds at least one enrolled finger of the user running the program.
QCoro::Task<bool> enrolledReader(QDBusConnection bus)
{
    const std::optional<QString> device = co_await defaultDevice(bus);
    if (!device)
        co_return false;
    const QDBusMessage reply = co_await call(bus, *device, kDeviceInterface, QStringLiteral("ListEnrolledFingers"), QVariantList() << QString());
    if (isError(reply) || reply.arguments().isEmpty())
        co_return false;
    co_return !qdbus_cast<QStringList>(reply.arguments().constFirst()).isEmpty();
}

// Collects the reader's VerifyStatus signals, including any that arrive before they are awaited.
class VerifyListener : public QObject {
    Q_OBJECT
public:
    QList<QPair<QString, bool>> pending;
public slots:
    void onVerifyStatus(const QString& result, bool done)
    {
        pending.append({result, done});
        emit arrived();
    }
signals:
    void arrived();
};

QCoro::Task<bool> verify(QDBusConnection bus)
{
    const std::optional<QString> device = co_await defaultDevice(bus);
    if (!device)
        throw AppError(QStringLiteral("No fingerprint reader is available."));

    QDBusMessage reply = co_await call(bus, *device, kDeviceInterface, QStringLiteral("Claim"), QVariantList() << QString());
    if (isError(reply))
        throw AppError(errorTextOf(reply));

    auto listener = std::make_unique<VerifyListener>();
    bus.connect(kService, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), listener.get(),
                SLOT(onVerifyStatus(QString, bool)));

    std::optional<bool> outcome;
    QString failure;
    reply = co_await call(bus, *device, kDeviceInterface, QStringLiteral("VerifyStart"), QVariantList() << QStringLiteral("any"));
    if (isError(reply)) {
        failure = errorTextOf(reply);
    } else {
        const QDeadlineTimer deadline(kScanTimeout);
        while (!outcome && failure.isEmpty()) {
            if (listener->pending.isEmpty()) {
                const auto left = std::chrono::milliseconds(deadline.remainingTime());
                if (left <= 0ms || !co_await qCoro(listener.get(), &VerifyListener::arrived, left)) {
                    failure = QStringLiteral("The fingerprint check timed out.");
                    break;
                }
                continue;
            }
            const auto [result, done] = listener->pending.takeFirst();
            if (result == QLatin1String("verify-match"))
                outcome = true;
            else if (result == QLatin1String("verify-no-match"))
                outcome = false;
            else if (done)
                failure = result;
            // Anything else (retry-scan, swipe-too-short, ...) asks for another touch.
        }
        co_await call(bus, *device, kDeviceInterface, QStringLiteral("VerifyStop"));
    }
    bus.disconnect(kService, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), listener.get(),
                   SLOT(onVerifyStatus(QString, bool)));
    co_await call(bus, *device, kDeviceInterface, QStringLiteral("Release"));
    if (!outcome)
        throw AppError(failure);
    co_return *outcome;
}

class FprintdAuth : public BiometricAuth {
public:
    QCoro::Task<bool> canCheckBiometrics() override { return enrolledReader(QDBusConnection::systemBus()); }
    // The only user authentication this layer offers is the fingerprint reader.
    QCoro::Task<bool> isDeviceSupported() override { return enrolledReader(QDBusConnection::systemBus()); }
    // fprintd checks fingerprints only and shows no dialogs of its own, so the options are met
    // as they are, except the explicit confirmation, which it does not offer.
    QCoro::Task<bool> authenticate(QString, AuthenticationOptions) override { return verify(QDBusConnection::systemBus()); }
};

} // namespace

std::unique_ptr<BiometricAuth> BiometricAuth::create()
{
    if (factoryForTesting())
        return factoryForTesting()();
    return createFprintd();
}

void BiometricAuth::setFactoryForTesting(std::function<std::unique_ptr<BiometricAuth>()> factory)
{
    factoryForTesting() = std::move(factory);
}

std::unique_ptr<BiometricAuth> BiometricAuth::createFprintd()
{
    return std::make_unique<FprintdAuth>();
}

#include "biometric_auth.moc"
