#include "navigator.h"

#include "plain_label.h"
#include "snack_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>
#include <utility>

void OverlayHandle::finish(const QVariant& result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    emit finished(result);
}

namespace {
QList<QPointer<Navigator>>& allNavigators()
{
    static QList<QPointer<Navigator>> list;
    return list;
}

// The page an overlay was opened on, kept as a child of the overlay's content. When that page
// is removed or destroyed, or the window goes away, the overlay ends "closed": its handle gets
// the dynamic property "closed" and finishes with an empty result from the event loop once
// the page or window is gone. The coroutine awaiting it (whose resumption QCoro queues as
// well) then finds its page's QPointer cleared and ends without touching it, and its frame is
// freed rather than left waiting on a handle that was deleted.
class OverlayPageLink : public QObject {
public:
    using QObject::QObject;
    QPointer<QWidget> page;
    bool hadPage = false;
    QMetaObject::Connection pageGone;
    bool closing = false;       // set when the overlay is being ended "closed"
    bool pageDestroyed = false; // the page is already being destroyed
};

OverlayPageLink* linkOf(const QWidget* content)
{
    if (!content)
        return nullptr;
    for (QObject* child : content->children())
        if (auto* link = dynamic_cast<OverlayPageLink*>(child))
            return link;
    return nullptr;
}

// Deletes a finished handle once the coroutine awaiting it has resumed. QCoro resumes it
// through a queued call on the handle, posted when `finished` was emitted; a second queued
// call posted after it runs after it, whereas a deleteLater() could be flushed first and drop
// the resumption (leaving the coroutine's frame waiting for ever).
void releaseAfterResumption(OverlayHandle* handle)
{
    QMetaObject::invokeMethod(handle, [handle] { handle->deleteLater(); }, Qt::QueuedConnection);
}

// Ends the handle "closed": delivered from the event loop, and only after `page` (when given)
// has been destroyed. The handle no longer belongs to the navigator, which may go first.
void endClosed(OverlayHandle* handle, QWidget* page)
{
    handle->setProperty("closed", true);
    handle->setParent(nullptr);
    const auto deliver = [h = QPointer<OverlayHandle>(handle)] {
        QMetaObject::invokeMethod(
            qApp,
            [h] {
                if (!h)
                    return;
                h->finish({});
                releaseAfterResumption(h);
            },
            Qt::QueuedConnection);
    };
    if (page)
        QObject::connect(page, &QObject::destroyed, handle, deliver);
    else
        deliver();
}

// Ends "closed" the overlays opened on `page` (every overlay when `page` is null).
void closeOverlaysOf(Navigator& navigator, QWidget* page, bool pageDestroyed)
{
    for (QWidget* content : navigator.overlays()) {
        OverlayPageLink* link = linkOf(content);
        if (!link)
            continue;
        // A page already destroyed has left a cleared pointer behind.
        if (page && link->page != page && !(link->hadPage && link->page.isNull()))
            continue;
        link->closing = true;
        link->pageDestroyed = pageDestroyed;
        navigator.closeOverlay(content, {});
    }
}

// The dimmed layer behind an overlay; it swallows clicks so the pages below stay untouched.
class Barrier : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        e->accept();
        if (onClick)
            onClick();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
};
} // namespace

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_snackBar(new SnackBar(this))
{
    setObjectName(QStringLiteral("navigator"));
    m_stack->setObjectName(QStringLiteral("pageStack"));
    m_snackBar->hide();
    allNavigators().append(this);
    // Key presses that no widget above took reach the navigator (see eventFilter).
    installEventFilter(this);
}

Navigator::~Navigator()
{
    // The window is going away: the pages that the awaiting coroutines hold are destroyed
    // right after this body, and the window around the navigator may already be half
    // destroyed. So nothing is resumed or notified here: every overlay ends "closed" from the
    // event loop, once all of them are gone.
    const QList<Overlay> open = std::exchange(m_overlays, {});
    for (const Overlay& o : open) {
        if (OverlayPageLink* link = linkOf(o.content))
            QObject::disconnect(link->pageGone);
        if (o.handle)
            endClosed(o.handle, nullptr);
    }
    allNavigators().removeAll(this);
}

Navigator* Navigator::of(const QWidget* widget)
{
    for (const QObject* w = widget; w; w = w->parent())
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QObject*>(w)))
            return nav;
    return root();
}

Navigator* Navigator::root()
{
    for (const auto& n : allNavigators())
        if (n)
            return n;
    return nullptr;
}

QWidget* Navigator::pageParent() const
{
    return m_stack;
}

void Navigator::push(QWidget* page)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    updateOverlayVisibility();
    page->setFocus();
    emit pagesChanged();
    if (m_pageChanged)
        m_pageChanged();
}

bool Navigator::pop()
{
    if (m_stack->count() <= 1)
        return false;
    QWidget* top = m_stack->widget(m_stack->count() - 1);
    closeOverlaysOf(*this, top, false);
    m_stack->removeWidget(top);
    top->hide();
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
    updateOverlayVisibility();
    emit pagesChanged();
    if (m_pageChanged)
        m_pageChanged();
    return true;
}

void Navigator::popPage(QWidget* widget)
{
    // `widget` may be the page or anything inside it.
    QWidget* page = widget;
    while (page && page->parentWidget() != m_stack)
        page = page->parentWidget();
    const int index = page ? m_stack->indexOf(page) : -1;
    if (index < 0)
        return;
    while (m_stack->count() > index && m_stack->count() > 1)
        pop();
}

void Navigator::replaceAll(QWidget* page)
{
    // Every page goes, so every overlay ends "closed" once its page has been destroyed.
    closeOverlaysOf(*this, nullptr, false);
    m_progressCover = nullptr;
    while (m_stack->count() > 0) {
        QWidget* w = m_stack->widget(0);
        m_stack->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    push(page);
}

QWidget* Navigator::currentPage() const
{
    return m_stack->currentWidget();
}

int Navigator::pageCount() const
{
    return m_stack->count();
}

QList<QWidget*> Navigator::pages() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_stack->count(); ++i)
        out << m_stack->widget(i);
    return out;
}

OverlayHandle* Navigator::openOverlay(QWidget* content, const OverlayOptions& options)
{
    auto* barrier = new Barrier(this);
    barrier->setObjectName(QStringLiteral("overlayBarrier"));
    auto* handle = new OverlayHandle(this);
    content->setParent(this);
    content->setAutoFillBackground(true);
    if (options.dismissible) {
        QPointer<QWidget> c = content;
        barrier->onClick = [this, c] {
            if (c)
                closeOverlay(c, {});
        };
    }
    auto* link = new OverlayPageLink(content);
    link->page = m_stack->currentWidget();
    link->hadPage = !link->page.isNull();
    // A page destroyed with its overlay open (deleted directly, or popped) ends it.
    if (QWidget* opener = link->page)
        link->pageGone = connect(opener, &QObject::destroyed, this, [this, opener] { closeOverlaysOf(*this, opener, true); });
    QPointer<QWidget> focusBefore = window()->focusWidget();
    if (focusBefore && !isAncestorOf(focusBefore))
        focusBefore = nullptr;
    m_overlays.append({barrier, content, handle, options, m_stack->count(), focusBefore});
    barrier->show();
    content->show();
    barrier->raise();
    content->raise();
    m_snackBar->raise();
    layoutOverlays();
    content->setFocus();
    emit overlaysChanged();
    return handle;
}

QCoro::Task<QVariant> Navigator::showOverlay(QWidget* content, OverlayOptions options)
{
    QPointer<OverlayHandle> handle = openOverlay(content, options);
    if (!handle->isFinished())
        co_await qCoro(handle.data(), &OverlayHandle::finished);
    co_return handle ? handle->result() : QVariant();
}

void Navigator::finishOverlay(int index, const QVariant& result)
{
    const bool wasTop = index == m_overlays.size() - 1;
    Overlay o = m_overlays.takeAt(index);
    OverlayPageLink* link = linkOf(o.content);
    if (link)
        QObject::disconnect(link->pageGone);
    const bool closed = link && link->closing;
    QWidget* page = link && !link->pageDestroyed ? link->page.data() : nullptr;
    // The focus returns where it was before the overlay opened (when that is still shown and
    // no other overlay stays above it).
    if (!closed && wasTop && o.focusBefore && o.focusBefore->isVisible() && o.focusBefore->isEnabled()
        && (!o.content || !o.content->isAncestorOf(o.focusBefore))) {
        o.focusBefore->setFocus(Qt::OtherFocusReason);
        // Again once the event that closed the overlay has ended, since hiding and deleting the
        // overlay's widgets may move the focus on.
        QPointer<QWidget> target = o.focusBefore;
        QTimer::singleShot(0, target, [target] {
            if (target && target->isVisible() && target->isEnabled())
                target->setFocus(Qt::OtherFocusReason);
        });
    }
    if (o.barrier) {
        o.barrier->hide();
        o.barrier->deleteLater();
    }
    if (o.content) {
        o.content->hide();
        o.content->deleteLater();
    }
    emit overlaysChanged();
    if (o.handle && closed) {
        endClosed(o.handle, page);
    } else if (o.handle) {
        // QCoro resumes the awaiting coroutine through a queued call on the handle: the handle
        // must outlive the navigator (a window closed right after) until that call has run.
        o.handle->setParent(nullptr);
        o.handle->finish(result);
        releaseAfterResumption(o.handle);
    }
}

void Navigator::closeOverlay(QWidget* content, const QVariant& result)
{
    for (int i = 0; i < m_overlays.size(); ++i) {
        if (m_overlays[i].content == content) {
            finishOverlay(i, result);
            return;
        }
    }
}

void Navigator::closeAllOverlays()
{
    while (!m_overlays.isEmpty())
        finishOverlay(m_overlays.size() - 1, {});
    m_progressCover = nullptr;
}

QList<QWidget*> Navigator::overlays() const
{
    QList<QWidget*> out;
    for (const auto& o : m_overlays)
        if (o.content)
            out << o.content;
    return out;
}

QWidget* Navigator::topOverlay() const
{
    for (int i = m_overlays.size() - 1; i >= 0; --i)
        if (m_overlays[i].content)
            return m_overlays[i].content;
    return nullptr;
}

QWidget* Navigator::makeDialog(const QString& title, QWidget* body, const QList<DialogButton>& buttons,
                               const QString& objectName)
{
    auto* frame = new QFrame();
    frame->setObjectName(objectName);
    frame->setProperty("dialogFrame", true);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    if (!title.isEmpty()) {
        auto* titleLabel = new PlainLabel(title, frame);
        titleLabel->setObjectName(QStringLiteral("dialogTitle"));
        QFont f = titleLabel->font();
        f.setPointSizeF(f.pointSizeF() * 1.3);
        f.setBold(true);
        titleLabel->setFont(f);
        titleLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
    }
    if (body)
        layout->addWidget(body, 1);
    if (!buttons.isEmpty()) {
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        for (int i = 0; i < buttons.size(); ++i) {
            auto* b = new QPushButton(buttons[i].text, frame);
            b->setObjectName(buttons[i].objectName.isEmpty() ? QStringLiteral("dialogButton%1").arg(i) : buttons[i].objectName);
            b->setProperty("primary", buttons[i].primary);
            b->setFlat(!buttons[i].primary);
            QPointer<QFrame> f = frame;
            connect(b, &QPushButton::clicked, this, [this, f, i] {
                if (f)
                    closeOverlay(f, i);
            });
            row->addWidget(b);
        }
        layout->addLayout(row);
    }
    return frame;
}

QCoro::Task<int> Navigator::showMessageDialog(const QString& title, const QString& text,
                                              QList<DialogButton> buttons, bool dismissible,
                                              const QString& objectName)
{
    auto* label = new PlainLabel(text);
    label->setObjectName(QStringLiteral("dialogText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QWidget* dialog = makeDialog(title, label, buttons, objectName);
    OverlayOptions options;
    options.dismissible = dismissible;
    const QVariant result = co_await showOverlay(dialog, options);
    co_return result.isValid() ? result.toInt() : -1;
}

void Navigator::showProgressCover()
{
    if (m_progressCover)
        return;
    auto* cover = new QFrame();
    cover->setObjectName(QStringLiteral("progressCover"));
    auto* layout = new QVBoxLayout(cover);
    auto* bar = new QProgressBar(cover);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    layout->addWidget(bar);
    OverlayOptions options;
    options.kind = OverlayKind::ProgressCover;
    options.dismissible = false;
    openOverlay(cover, options);
    m_progressCover = cover;
}

void Navigator::hideProgressCover()
{
    if (m_progressCover)
        closeOverlay(m_progressCover, {});
    m_progressCover = nullptr;
}

bool Navigator::isProgressCoverShown() const
{
    return !m_progressCover.isNull();
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_stack->setGeometry(rect());
    layoutOverlays();
    m_snackBar->reposition();
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    // Escape closes the topmost shown overlay that a click beside it would close too (one
    // under a page pushed later stays open).
    if (watched == this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            const int depth = m_stack->count();
            for (qsizetype i = m_overlays.size() - 1; i >= 0; --i) {
                const Overlay& o = m_overlays[i];
                if (o.pageDepth < depth || !o.content)
                    continue;
                if (o.options.dismissible && o.options.kind != OverlayKind::ProgressCover) {
                    closeOverlay(o.content, {});
                    return true;
                }
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Navigator::updateOverlayVisibility()
{
    const int depth = m_stack->count();
    for (auto& o : m_overlays) {
        const bool visible = o.pageDepth >= depth;
        if (o.barrier)
            o.barrier->setVisible(visible);
        if (o.content)
            o.content->setVisible(visible);
    }
}

void Navigator::layoutOverlays()
{
    const QRect area = rect();
    for (auto& o : m_overlays) {
        if (o.barrier)
            o.barrier->setGeometry(area);
        if (!o.content)
            continue;
        QSize hint = o.content->sizeHint().expandedTo(o.content->minimumSizeHint());
        switch (o.options.kind) {
        case OverlayKind::Dialog: {
            const int w = qBound(qMin(320, area.width()), hint.width(), qMax(320, qMin(area.width() - 48, 720)));
            const int h = qMin(o.content->heightForWidth(w) > 0 ? o.content->heightForWidth(w) : hint.height(), area.height() - 48);
            o.content->setGeometry(QRect(area.center().x() - w / 2, area.center().y() - h / 2, w, h));
            break;
        }
        case OverlayKind::BottomSheet: {
            const int h = int(area.height() * o.options.heightFraction);
            const int w = qMin(area.width(), 900);
            o.content->setGeometry(QRect(area.center().x() - w / 2, area.bottom() - h + 1, w, h));
            break;
        }
        case OverlayKind::ProgressCover:
            o.content->setGeometry(QRect(area.center().x() - 100, area.center().y() - 30, 200, 60));
            break;
        }
    }
}
