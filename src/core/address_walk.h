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
//   that may hold it, the outcome is unknown and the screen says so in a message of its own;
// - a request with a body answered 2xx ends the walk whatever the body: the script ran there.
//   A body that cannot be read (not JSON where the walk expects JSON, or one the rule does not
//   take: a PHP warning before the JSON, an empty body) is Result::DoneUnreadable: that server
//   may hold the body, nothing is sent again anywhere, and the screen says so as for an
//   unknown outcome. A 404 or another non-2xx answer that is not the script's still moves on.
// The fail-over of a step (DualServerApi's too, which runs through here): the step's address
// first; when it gives no 200 (for a request with a body: no 2xx), its fail-over; the
// fail-over's reply whatever its status; when the fail-over fails, the first's error, or for a
// request with a body the first's reply (a refusal stays a refusal).
//
// A screen that posts one body to one address runs it as a walk of one address (sendOne) and
// turns the outcome into its reply or its error with replyOrThrow (see Result for what each
// outcome means and what the screen shows).
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "platform/json_values.h"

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
        // A request with a body answered 2xx with an answer that cannot be read.
        bool doneUnreadable = false;
    };

    // What a walk ended in, for the screen to show. The screen owns its sentences; what each
    // outcome asks of it:
    enum class Result {
        // A reply the rule accepts: acceptedReply() is it, acceptedJson its body when JSON.
        // Show the screen's success.
        Accepted,
        // A server answered 2xx to the body, but its answer cannot be read (a warning printed
        // before the JSON, an empty body, HTML): the work was most likely done there. Never shown
        // as a failure, never queued, never sent again by itself. Show, in the error style, one
        // sentence that the record has most likely arrived and what to check (the list reloads
        // where the screen has one); unreadableReplyText() may close it. `detail` goes to the log
        // (done by the walk).
        DoneUnreadable,
        // The server's own refusal: refusalText is its message (empty when it gave none; the
        // screen then shows its own failure). Show the server's text; the form stays.
        Refused,
        // No server took it: every address failed before the body left, or answered with
        // something that is not this script's answer (a 404, an HTML error page, a status
        // without JSON). Nothing holds it: the screen shows its failure and may queue it.
        NotSent,
        // Written, and no whole answer came (the connection dropped after the server read it,
        // an answer after the time-out): the server may hold it. Show, in the error style, one
        // sentence that the record may have arrived and what to check before trying again; the
        // detail goes to the log (done by the walk), never the socket's text. Never queued, never
        // sent again by itself.
        Unknown,
    };

    struct Outcome {
        // Every step that asked anything, in order; the accepted one last.
        QList<Attempt> attempts;
        Result result = Result::NotSent;
        bool accepted = false;
        // Nothing accepted, and a server may hold the body: result is Unknown or DoneUnreadable.
        bool outcomeUnknown = false;
        // The text of the error whose outcome is unknown (or of the unreadable 2xx), for the log.
        QString unknownDetail;
        // Result::Refused: the server's own text (its `message`, else its `error`), trimmed.
        QString refusalText;
        // Result::Accepted: the accepted reply's body when it is JSON.
        std::optional<Json> acceptedJson;
        // The servers (serverOf) that may hold the body although nothing accepted it there: an
        // unknown outcome or an unreadable 2xx. A queued copy notes them (no copy goes there).
        QStringList mayHold;
        // The server (serverOf) whose reply was accepted; empty when none was.
        QString acceptedBy;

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
        // A request with a body expects a JSON answer: a 2xx that is not JSON is DoneUnreadable
        // without asking the rule. False for a script whose acceptance is not JSON (the rule
        // then judges every 2xx; a 2xx it moves on from is DoneUnreadable all the same).
        bool expectsJson = true;
    };

    static QCoro::Task<Outcome> run(Plan plan);

    // Steps over the given addresses, each with DualServerApi's fail-over to the secondary.
    static QList<Step> withFailOver(const QStringList& endpoints);
    // Steps over the given addresses, without fail-over.
    static QList<Step> direct(const QStringList& addresses);

    // Which server an address belongs to: "primary" (its plain and https roots are one
    // server), "secondary", or the host and port of another.
    static QString serverOf(const QUrl& address);
    static constexpr const char* kPrimary = "primary";
    static constexpr const char* kSecondary = "secondary";

    // The time-out a walk's request gets: the screen's, or the one a test set for every walk.
    static std::chrono::milliseconds timeoutFor(std::chrono::milliseconds screensOwn);
    static void setTimeoutForTesting(std::optional<std::chrono::milliseconds> timeout);

    // The rule of the screens that take a JSON object with status 200: a JSON object with
    // another status (404 aside) is the server's refusal; anything else moves on.
    static Verdict jsonObjectWith200(const HttpResponse& reply);
    // The rule of a script that says `"success": true` (or `"status": "success"`): a 2xx JSON
    // object saying so is accepted; any other JSON object (a 404 aside) is the server's refusal
    // (`"success": false`, an `error`); anything else moves on.
    static Verdict successFlag(const HttpResponse& reply);
    // The rule of a script whose 2xx JSON object tells by `accepts` whether the work was done: such
    // an object is accepted, or the server's refusal when `accepts` says no; a JSON object under
    // another status (a 404 aside) is the server's refusal; anything else moves on. successFlag
    // is this rule with `"success": true` or `"status": "success"` as the acceptance.
    static Rule jsonObjectAccepting(std::function<bool(const Json&)> accepts);
    // The rule of a script that takes a 2xx JSON object without `"success": false` as done: such
    // an answer is accepted; a JSON object with `"success": false` or a non-2xx status (404 aside)
    // is the server's refusal; anything else moves on.
    static Verdict notRefused(const HttpResponse& reply);

    // One body to one address: a walk of one step (no fail-over). `rule` unset: successFlag.
    // `name` names it in the log. Never throws for what the server did: the outcome says it
    // (an error of building the request, such as an address that is not valid, is thrown).
    // `expectsJson`: as Plan::expectsJson.
    static QCoro::Task<Outcome> sendOne(HttpRequest request, QString name, Rule rule = {}, bool expectsJson = true);

    // The one ladder from an outcome to the screen's reply or error:
    // - Accepted: the accepted reply's JSON (null when its body is not JSON);
    // - Unknown, DoneUnreadable: throws OutcomeUnknownError (doneUnreadable() tells them
    //   apart; message() is the detail for the log);
    // - Refused: throws RefusedError, message() the server's own text (empty when it gave none);
    // - NotSent: throws the last error (a NetworkError whose outcome is NotSent, shown as the
    //   screen shows a network failure), else an UnreadableReplyError for the last reply that
    //   was not the script's answer (shown as unreadableReplyText()).
    static Json replyOrThrow(const Outcome& outcome);
    // The part of that ladder every walk shares: an outcome that is unknown or a 2xx that cannot
    // be read throws OutcomeUnknownError; any other returns (for a walk that reads its own
    // replies further).
    static void throwIfUnknown(const Outcome& outcome);

    // The line a screen writes to the log for an outcome that is not an acceptance.
    static QString logLine(const QString& what, const Outcome& outcome);
};

// Raised by a screen's walk when the outcome is unknown; the screen shows its own message.
// message() is the detail for the log. doneUnreadable(): a server answered 2xx and its answer
// could not be read (the work was most likely done), rather than no whole answer.
class OutcomeUnknownError : public AppError {
public:
    explicit OutcomeUnknownError(const QString& detail, bool doneUnreadable = false)
        : AppError(detail), m_doneUnreadable(doneUnreadable) {}
    bool doneUnreadable() const noexcept { return m_doneUnreadable; }

private:
    bool m_doneUnreadable = false;
};

// Raised by AddressWalk::replyOrThrow for the server's own refusal: message() is the server's
// text (empty when it gave none), shown as it is (no "Exception: ").
class RefusedError : public AppError {
public:
    explicit RefusedError(const QString& serverText, int status = 0)
        : AppError(serverText), m_status(status) {}
    QString displayText() const override { return message(); }
    int status() const noexcept { return m_status; }

private:
    int m_status = 0;
};

// The error for a reply that cannot be read: `detail` (a parser's text, the start of the body)
// is written to the log under `where`, the screen shows unreadableReplyText().
UnreadableReplyError unreadableReply(const QString& where, const QString& detail);
