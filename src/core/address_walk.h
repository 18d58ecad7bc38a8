#pragma once
// The one walk over a list of candidate addresses. A screen gives its addresses (each with the
// same script on the other server as its fail-over, where it has one), how one address is
// asked, and its rule for the replies; the walk owns the order, never asks one address twice,
// applies the time-outs and decides the outcome:
// - a request that did not leave (Delivery::NotSent) and a reply the rule moves on from go on
//   to the next address;
// - a reply the rule calls the server's own refusal ends the asking of that server;
// - a request with a body whose outcome is unknown (written, no whole answer) ends the asking
//   of that server: nothing more is sent to any of its addresses. When nothing was accepted
//   and the first server that gave a word of its own (a refusal) or may hold the body is one
//   that may hold it, the outcome is unknown and the screen says so in a message of its own.
// The fail-over of a step is DualServerApi's: the step's address first; when it gives no 200,
// its fail-over; the fail-over's reply whatever its status; when the fail-over fails, the
// first's error, or for a request with a body the first's reply (a refusal stays a refusal).
#include "platform/app_error.h"
#include "platform/http_client.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class AddressWalk {
public:
    AddressWalk() = delete;

    enum class Verdict {
        Accept,  // this reply is the answer: the walk ends
        Refusal, // the server's own answer that is not an acceptance: that server is asked no more
        MoveOn,  // not this script's answer here (404, HTML, another status): the next address
    };

    struct Step {
        QUrl address;
        QUrl failOver; // empty: none
    };

    // One step's result as the fail-over gives it: a reply or an error.
    struct Attempt {
        QUrl address;
        std::optional<HttpResponse> reply;
        std::exception_ptr error;
        Verdict verdict = Verdict::MoveOn;
    };

    struct Outcome {
        // Every step that asked anything, in order; the accepted one last.
        QList<Attempt> attempts;
        bool accepted = false;
        // Nothing accepted, and a server may hold the body (see above).
        bool outcomeUnknown = false;
        // The text of the error whose outcome is unknown, for the log.
        QString unknownDetail;

        const HttpResponse& acceptedReply() const { return *attempts.last().reply; }
        const Attempt* lastReply() const;
        std::exception_ptr lastError() const;
    };

    using MakeRequest = std::function<HttpRequest(const QUrl&)>;
    using Rule = std::function<Verdict(const HttpResponse&)>;
    using Sender = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;

    struct Plan {
        QList<Step> steps;
        MakeRequest request;
        Rule rule;
        // How a request is sent; unset: HttpClient::send.
        Sender send;
        // An error ends the walk and reaches the caller (a GET whose failure the screen shows).
        bool errorsEndTheWalk = false;
        // Asked before each request; false ends the walk where it is (a screen that closed).
        std::function<bool()> stillWanted;
        // What the log names the walk by.
        QString name;
    };

    static QCoro::Task<Outcome> run(Plan plan);

    // Steps over the given addresses, each with DualServerApi's fail-over to the secondary.
    static QList<Step> withFailOver(const QStringList& endpoints);
    // Steps over the given addresses, without fail-over.
    static QList<Step> direct(const QStringList& addresses);

    // Which server an address belongs to: the primary's plain and https roots are one server.
    static QString serverOf(const QUrl& address);

    // The time-out a walk's request gets: the screen's, or the one a test set for every walk.
    static std::chrono::milliseconds timeoutFor(std::chrono::milliseconds screensOwn);
    static void setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

    // The rule of the screens that take a JSON object with status 200: a JSON object with
    // another status (404 aside) is the server's refusal; anything else moves on.
    static Verdict jsonObjectWith200(const HttpResponse& reply);
};

// Raised by a screen's walk when the outcome is unknown; the screen shows its own message.
class OutcomeUnknownError : public AppError {
public:
    using AppError::AppError;
};

// The error for a reply that cannot be read: `detail` (a parser's text, the start of the body)
// is written to the log under `where`, the screen shows unreadableReplyText().
UnreadableReplyError unreadableReply(const QString& where, const QString& detail);
