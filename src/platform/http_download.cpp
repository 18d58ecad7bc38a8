/*
 * Checks the address, counts the download as under way and has the network backend write the
 * reply's body to the caller's sink, returning the backend's result or throwing for a failed
 * outcome.
 */
#include "http_download.h"

#include "app_error.h"
#include "network_layer.h"

QCoro::Task<HttpDownloadResult> HttpDownload::toDevice(HttpRequest request, QIODevice& sink)
{
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || request.url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw AppError(QStringLiteral("Invalid address: ") + request.url.toString());

    network_layer::RequestInFlight inFlight;
    NetworkDownloadResult result = co_await network_layer::backend().download(std::move(request), sink);
    network_layer::throwOutcome(result.outcome);
    co_return std::move(result.result);
}
