#pragma once
// Error kinds thrown by services. A screen shows an AppError as "Exception: " + message;
// NetworkError carries the network layer's own text and says whether the request may have
// reached the server; TimeoutError marks a deadline that ran out, so callers can tell a slow
// server from an unreachable one.
#include <QString>
#include <stdexcept>

class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }
    // The text a screen shows for this error.
    virtual QString displayText() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
};

// A failure reported by the platform rather than raised by the application: a body that is
// not JSON, a value of the wrong kind, a file that cannot be read or written. A screen shows
// the platform's own text ("FormatException: ..."), without the "Exception: " of AppError.
class PlatformError : public AppError {
public:
    using AppError::AppError;
    QString displayText() const override { return message(); }
};

// What a failed request may have left with the server.
enum class Delivery {
    // No byte of its body left for the server (nothing written, or only the request's head of a
    // request with a body): the server cannot have acted on it, and it may be sent again.
    NotSent,
    // It was written, whole or in part, and no whole answer came (a time-out after the write
    // among them): the server may have acted on it.
    OutcomeUnknown,
};

class NetworkError : public PlatformError {
public:
    // A failure that does not say is taken as one the server may have acted on.
    explicit NetworkError(const QString& message, Delivery delivery = Delivery::OutcomeUnknown)
        : PlatformError(message), m_delivery(delivery) {}
    Delivery delivery() const noexcept { return m_delivery; }
    bool outcomeUnknown() const noexcept { return m_delivery == Delivery::OutcomeUnknown; }

private:
    Delivery m_delivery;
};

class TimeoutError : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// A server's answer that cannot be read: a body that is not JSON or not valid in its character
// set, or a value of a kind the reader cannot take. message() keeps the reader's own text
// ("FormatException: ..."), which is written to the log when the error is raised; a screen
// shows unreadableReplyText() in its place.
class UnreadableReplyError : public PlatformError {
public:
    explicit UnreadableReplyError(const QString& detail);
    QString displayText() const override;
};

// What a user is told about an answer that cannot be read.
QString unreadableReplyText();

// The text of any caught exception as a screen shows it. An error of the JSON library itself
// (a value read as a kind it is not) is an answer that cannot be read: its text goes to the log.
QString errorText(const std::exception& e);
