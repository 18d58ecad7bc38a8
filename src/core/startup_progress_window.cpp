/*
 * Shows progress in a small window while OfflineSyncService replays its queue. The indicator's
 * constructor starts a delay and, alongside it, a pool job that draws the window's texts
 * off-screen. When the delay ends, buildWindow, createNativeWindow and showWindow follow one
 * another through zero-length timers, each asking stillReplaying first, which drops the window
 * once the replay is over. From buildWindow on, the service's replayProgress signal updates the
 * count directly.
 */
#include "startup_progress_window.h"

#include "app_theme.h"
#include "offline_sync_service.h"
#include "ui/app_icons.h"
#include "ui/busy_bar.h"
#include "ui/labels.h"
#include "ui/style.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

StartupProgressWindow::StartupProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("startupProgressWindow"));
    setWindowTitle(QStringLiteral("KELMO"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(10);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("startupProgressLogo"));
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap emblem = ui::emblemPixmap(QSize(72, 72), devicePixelRatioF());
    logo->setPixmap(emblem.isNull() ? ui::icon(ui::Icon::Building, style::colours().brandText).pixmap(64) : emblem);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    QLabel* title = ui::boldLabel(QStringLiteral("Inatuma taarifa zilizohifadhiwa bila mtandao"), this,
                                  QStringLiteral("startupProgressTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_count->setObjectName(QStringLiteral("startupProgressCount"));
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setTextFormat(Qt::PlainText);
    column->addWidget(m_count);

    // A bar that keeps moving: a request that waits for a silent server shows no count change
    // until its time-out.
    auto* bar = new ui::BusyBar(6, this);
    bar->setObjectName(QStringLiteral("startupProgressBar"));
    column->addWidget(bar);

    auto* hint = new QLabel(QStringLiteral("Tafadhali subiri..."), this);
    hint->setObjectName(QStringLiteral("startupProgressHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setTextFormat(Qt::PlainText);
    column->addWidget(hint);

    // Set before the width is taken, so that sizeHint covers a filled count line. The width then
    // stays fixed and does not jump as the numbers change.
    setProgress(0, 0);
    setFixedWidth(qMax(360, sizeHint().width()));
}

QString StartupProgressWindow::countText(int sent, int total)
{
    return QStringLiteral("Zimetumwa %1 kati ya %2").arg(sent).arg(total);
}

void StartupProgressWindow::setProgress(int sent, int total)
{
    m_count->setText(countText(sent, total));
}

StartupReplayIndicator::StartupReplayIndicator()
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(kShowDelay);
    connect(&m_delay, &QTimer::timeout, this, &StartupReplayIndicator::buildWindow);
    m_delay.start();
    // The first layout of a text in a font looks the font up among the system's and loads its
    // file (several ms each, on a cold start more): done here on a worker, the window's own
    // layout then finds them ready.
    auto promise = std::make_shared<QPromise<void>>();
    // Taken and started before the job is queued, so the destructor's wait also covers a job that
    // has not begun yet. The promise is shared because a QPromise can only be moved, while the
    // pool's function must be copyable.
    m_fontsWarmed = promise->future();
    promise->start();
    // The font is read here, on the constructing thread; the job gets a copy and holds no pointer
    // to the indicator.
    QThreadPool::globalInstance()->start([promise, font = QApplication::font()] {
        warmFonts(font);
        promise->finish();
    });
}

StartupReplayIndicator::~StartupReplayIndicator()
{
    // Blocks until the worker is done, so its font drawing cannot outlive the indicator.
    m_fontsWarmed.waitForFinished();
}

void StartupReplayIndicator::warmFonts(const QFont& font)
{
    // A QImage, unlike a QPixmap, can be painted outside the GUI thread. Its 96 rows hold three
    // texts of 32 each.
    QImage canvas(480, 96, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(0, 0, 480, 32), Qt::TextWordWrap, QStringLiteral("Inatuma taarifa zilizohifadhiwa bila mtandao"));
    painter.setFont(font);
    // The number contains every digit from 0 to 9, so each digit's glyph is drawn at least once.
    painter.drawText(QRect(0, 32, 480, 32), 0, StartupProgressWindow::countText(1234567890, 1234567890));
    painter.drawText(QRect(0, 64, 480, 32), 0, QStringLiteral("Tafadhali subiri..."));
}

bool StartupReplayIndicator::stillReplaying()
{
    if (OfflineSyncService::instance().isReplaying())
        return true;
    m_window.reset(); // offline, or over already: the first screen comes next
    return false;
}

void StartupReplayIndicator::buildWindow()
{
    if (!stillReplaying())
        return;
    OfflineSyncService& queue = OfflineSyncService::instance();
    // The main window sets the same palette; the window drawn before it looks the same.
    applyAppPalette(lightTheme());
    m_window = std::make_unique<StartupProgressWindow>();
    // The signal brings only later changes, so the counts so far are set by hand first. The window
    // is the connection's receiver, so deleting it also ends the updates.
    m_window->setProgress(queue.replaySent(), queue.replayTotal());
    connect(&queue, &OfflineSyncService::replayProgress, m_window.get(), &StartupProgressWindow::setProgress);
    m_window->adjustSize();
    QTimer::singleShot(0, this, &StartupReplayIndicator::createNativeWindow);
}

void StartupReplayIndicator::createNativeWindow()
{
    if (!m_window || !stillReplaying())
        return;
    // Asking for the id makes Qt create the native window.
    m_window->winId(); // the window system's window, not shown yet
    QTimer::singleShot(0, this, &StartupReplayIndicator::showWindow);
}

void StartupReplayIndicator::showWindow()
{
    if (!m_window || !stillReplaying())
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame includes the title bar, and move() places the frame's corner too, so the two
        // agree.
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
}
