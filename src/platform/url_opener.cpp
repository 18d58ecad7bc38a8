#include "url_opener.h"

#include <QDesktopServices>

namespace {
UrlOpener*& currentOpener()
{
    static UrlOpener* opener = nullptr;
    return opener;
}
} // namespace

UrlOpener& UrlOpener::instance()
{
    static SystemUrlOpener system;
    return currentOpener() ? *currentOpener() : system;
}

void UrlOpener::setInstance(UrlOpener* opener)
{
    currentOpener() = opener;
}

QCoro::Task<bool> SystemUrlOpener::open(QUrl url)
{
    // QDesktopServices starts the opener detached and answers at once.
    co_return url.isValid() && QDesktopServices::openUrl(url);
}

bool SystemUrlOpener::canOpen(const QUrl& url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file")
        || scheme == QLatin1String("mailto");
}

QCoro::Task<bool> openInExternalApp(QUrl url)
{
    co_return co_await UrlOpener::instance().open(std::move(url));
}
