#include "navigator.h"

#include "plain_label.h"
#include "snack_bar.h"
#include "spinner.h"
#include "state_stack.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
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

// A widget that Tab stops at inside `area`: it takes the focus by Tab, is enabled and shown
// (or would be once `area` is), and passes the focus on to no proxy (as Qt's own Tab order).
bool isTabStopIn(const QWidget* w, const QWidget* area)
{
    return w && area->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled()
        && !w->focusProxy() && w->isVisibleTo(area);
}

// Whether a control inside `area` (not `area` itself) takes Tab.
bool holdsTabStop(const QWidget* area)
{
    const QList<QWidget*> children = area->findChildren<QWidget*>();
    return std::any_of(children.cbegin(), children.cend(), [area](const QWidget* w) { return isTabStopIn(w, area); });
}

// A control that takes typed input (what a form's first focus is meant for).
bool isInputField(const QWidget* w)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QTextEdit*>(w))
        return !edit->isReadOnly();
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)
        || w->property("pickerField").toBool();
}

bool isInsideAppBar(const QWidget* w, const QWidget* area)
{
    for (const QWidget* p = w; p && p != area; p = p->parentWidget())
        if (p->property("appBar").toBool())
            return true;
    return false;
}

// The first focus of a page or overlay that chose none: its first input field in Tab order,
// else its first control outside the app bar (the back arrow is no place to start: Space or
// Enter there leaves the page), else its first control at all.
QWidget* firstFocusIn(QWidget* area)
{
    QWidget* firstControl = nullptr;
    QWidget* firstInBar = nullptr;
    int steps = 0;
    for (QWidget* w = area->nextInFocusChain(); w && w != area && steps < 100000; w = w->nextInFocusChain(), ++steps) {
        // A scroll area holding the page's content is no control of its own.
        if (!isTabStopIn(w, area) || qobject_cast<QScrollArea*>(w))
            continue;
        if (isInputField(w))
            return w;
        if (isInsideAppBar(w, area)) {
            if (!firstInBar)
                firstInBar = w;
        } else if (!firstControl) {
            firstControl = w;
        }
    }
    return firstControl ? firstControl : firstInBar;
}

// The control that had the focus on a page when another page was pushed above it; it gets
// the focus back when that page is popped. Kept as a child of the page below.
class ReturnFocusLink : public QObject {
public:
    using QObject::QObject;
    QPointer<QWidget> target;
    // The control's name: a page that built its controls again meanwhile (a change of theme or
    // language) gives the focus to the new control of that name.
    QString targetName;
};

ReturnFocusLink* returnLinkOf(QWidget* page, bool create)
{
    for (QObject* child : page->children())
        if (auto* link = dynamic_cast<ReturnFocusLink*>(child))
            return link;
    return create ? new ReturnFocusLink(page) : nullptr;
}

// A control that lost the focus because it was hidden with its part of the page (a view that
// shows a spinner while it reloads): when it shows again and the focus is still where the
// hiding pushed it, the focus comes back to it. One at a time; it ends itself once used.
class HiddenFocusWatch : public QObject {
public:
    HiddenFocusWatch(QWidget* hidden, QWidget* pushedTo, QObject* parent)
        : QObject(parent), m_hidden(hidden), m_pushedTo(pushedTo)
    {
        setObjectName(QStringLiteral("hiddenFocusWatch"));
        hidden->installEventFilter(this);
    }
    QWidget* hidden() const { return m_hidden; }
    // The focus moved on once more (not by the hiding): nothing is given back.
    void focusMoved(QWidget* now)
    {
        if (now != m_pushedTo && now != m_hidden)
            end();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_hidden && event->type() == QEvent::Show) {
            QPointer<QWidget> target = m_hidden;
            QPointer<QWidget> pushedTo = m_pushedTo;
            // Once the whole part is shown (and laid out) again.
            QTimer::singleShot(0, target, [target, pushedTo] {
                QWidget* focus = QApplication::focusWidget();
                if (target && target->isVisible() && target->isEnabled() && (!focus || focus == pushedTo || !focus->isVisible()))
                    target->setFocus(Qt::OtherFocusReason);
            });
            end();
        }
        return false;
    }

public:
    void end()
    {
        setObjectName(QString());
        if (m_hidden)
            m_hidden->removeEventFilter(this);
        deleteLater();
    }

private:
    QPointer<QWidget> m_hidden;
    QPointer<QWidget> m_pushedTo;
};

// The part of `content` that comes into sight with the control `w`: the field round it that
// names it as its focus proxy (its caption above it and its error line below), and a label
// that names it (or that field) as its buddy; along each axis where those do not fit `room`,
// the control alone.
QRect viewRectIn(QWidget* w, QWidget* content, const QSize& room)
{
    const QRect control(w->mapTo(content, QPoint(0, 0)), w->size());
    QWidget* field = w;
    for (QWidget* p = w->parentWidget(); p && p != content; p = p->parentWidget()) {
        QWidget* proxy = p->focusProxy();
        while (proxy && proxy != w && proxy->focusProxy())
            proxy = proxy->focusProxy();
        if (proxy != w)
            break;
        field = p;
    }
    QRect r(field->mapTo(content, QPoint(0, 0)), field->size());
    if (QWidget* parent = field->parentWidget())
        for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if ((label->buddy() == w || label->buddy() == field) && label->isVisibleTo(parent))
                r |= QRect(label->mapTo(content, QPoint(0, 0)), label->size());
    // Each way the caption does not fit, the control alone counts.
    QRect out = control;
    if (r.height() <= room.height()) {
        out.setTop(std::min(r.top(), control.top()));
        out.setBottom(std::max(r.bottom(), control.bottom()));
    }
    if (r.width() <= room.width()) {
        out.setLeft(std::min(r.left(), control.left()));
        out.setRight(std::max(r.right(), control.right()));
    }
    return out;
}

// Scrolls every scroll area that holds `w` (inside `top`) so that the whole of it is in
// sight with its caption (see viewRectIn), or as much of it as the area shows, with a little
// room round it.
void bringIntoView(QWidget* w, const QWidget* top)
{
    static constexpr int margin = 12;
    for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(p);
        if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(w))
            continue;
        // The control's rect in the scrolled content, against the part of it in sight.
        const QRect inContent = viewRectIn(w, scroll->widget(), scroll->viewport()->size() - QSize(2 * margin, 2 * margin));
        const QRect seen(-scroll->widget()->mapTo(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
        if (seen.contains(inContent))
            continue;
        // Not QScrollArea::ensureWidgetVisible: for a text field that brings only its text
        // cursor into sight, and leaves the field itself cut at the edge.
        const auto scrollAxis = [](QScrollBar* bar, int from, int to, int seenFrom, int seenTo) {
            const int room = std::min(margin, std::max(0, ((seenTo - seenFrom) - (to - from)) / 2));
            if (from - room < seenFrom || to - from > seenTo - seenFrom)
                bar->setValue(bar->value() + (from - room - seenFrom));
            else if (to + room > seenTo)
                bar->setValue(bar->value() + (to + room - seenTo));
        };
        scrollAxis(scroll->verticalScrollBar(), inContent.top(), inContent.bottom(), seen.top(), seen.bottom());
        scrollAxis(scroll->horizontalScrollBar(), inContent.left(), inContent.right(), seen.left(), seen.right());
    }
}

// Keeps the focused control in sight while the layout round it changes after the focus was
// placed, given back, or kept through a key the control took: a row added above a "Hifadhi"
// button that keeps the focus, a page laid out again as it shows once more. Each change of size
// of the content of a scroll area round the control, and each move or change of size of the
// control or of a widget between it and that content, brings it into view again (once the
// layout has settled). It lets go when the user scrolls or points (a wheel, a mouse press, a
// scroll bar moved by anything but this), and when the focus moves on. One at a time.
class FocusInView : public QObject {
public:
    FocusInView(QWidget* target, const QWidget* top)
        : m_target(target), m_top(top)
    {
        for (QWidget* p = target; p && p != top; p = p->parentWidget()) {
            auto* scroll = qobject_cast<QScrollArea*>(p);
            if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(target)) {
                m_contents << scroll->widget();
                for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()})
                    connect(bar, &QScrollBar::valueChanged, this, [this] {
                        if (!m_scrolling)
                            end();
                    });
            }
            p->installEventFilter(this);
            m_watched << p;
        }
    }
    ~FocusInView() override
    {
        for (const QPointer<QWidget>& w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
    }
    QWidget* target() const { return m_target; }
    bool hasEnded() const { return m_ended; }

    // Scrolls the control into view now (only this scrolling keeps it followed).
    void bringBack()
    {
        if (!m_target || !m_target->hasFocus()) {
            end();
            return;
        }
        const QScopedValueRollback guard(m_scrolling, true);
        bringIntoView(m_target, m_top);
    }
    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        deleteLater();
    }

    static QPointer<FocusInView>& current()
    {
        static QPointer<FocusInView> follower;
        return follower;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The content of a scroll area moves as it scrolls: only its size counts.
        const bool content = m_contents.contains(watched);
        if (!m_ended && (type == QEvent::Resize || (type == QEvent::Move && !content)) && !m_posted) {
            m_posted = true;
            QMetaObject::invokeMethod(this, [this] {
                m_posted = false;
                if (!m_ended)
                    bringBack();
            }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    const QWidget* m_top;
    QList<QPointer<QWidget>> m_watched;
    QList<QObject*> m_contents;
    bool m_scrolling = false;
    bool m_posted = false;
    bool m_ended = false;
};

// Follows `w` from now on (see FocusInView); brings it into view now when asked.
void followFocus(QWidget* w, const QWidget* top, bool bringNow)
{
    QPointer<FocusInView>& follower = FocusInView::current();
    if (!follower || follower->hasEnded() || follower->target() != w) {
        if (follower)
            follower->end();
        follower = new FocusInView(w, top);
        follower->setParent(w);
    }
    if (bringNow)
        follower->bringBack();
}

void stopFollowingFocus()
{
    if (QPointer<FocusInView>& follower = FocusInView::current())
        follower->end();
}

// The innermost navigator that holds `w`, or nullptr.
Navigator* navigatorHolding(const QWidget* w)
{
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QWidget*>(p)))
            return nav;
    return nullptr;
}

// How many times an overlay opened or closed in any navigator.
quint64& overlayChanges()
{
    static quint64 changes = 0;
    return changes;
}

// The application-wide key rules, installed once on the application by the first navigator:
// - Enter or Return presses the focused button (Qt's push and tool buttons take only Space
//   outside a dialog); check boxes and radio buttons keep Space for toggling;
// - a shortcut of a widget beneath a modal overlay does not fire;
// - the second press of a double-click does nothing inside a navigator when an overlay opened
//   or closed since its first press: the first press opened a dialog and the second would land
//   on its barrier (and dismiss it), or the first closed one and the second would press what
//   lay beneath it.
class AppKeyRules : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            followKeptFocus(watched);
            return pressButton(watched, static_cast<QKeyEvent*>(event));
        case QEvent::Wheel:
            stopFollowingFocus();
            return false;
        case QEvent::Shortcut:
            return isBeneathModalOverlay(ownerOf(watched));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return swallowsSecondPress(watched, static_cast<QMouseEvent*>(event));
        default:
            return false;
        }
    }

private:
    // Qt delivers the second press of a double-click to widgets as MouseButtonDblClick alone
    // (the window sees a press flagged MouseEventCreatedDoubleClick first), then its release.
    bool swallowsSecondPress(QObject* watched, QMouseEvent* mouse)
    {
        switch (mouse->type()) {
        case QEvent::MouseButtonPress:
            stopFollowingFocus();
            if (!(mouse->flags() & Qt::MouseEventCreatedDoubleClick)) {
                m_changesAtPress = overlayChanges();
                m_swallowedButton = Qt::NoButton;
            }
            return false;
        case QEvent::MouseButtonDblClick:
            // Taken on the widget it is meant for, never on the window (which must still see
            // the whole press to end its mouse grab).
            if (!watched->isWidgetType() || overlayChanges() == m_changesAtPress)
                return false;
            if (!navigatorHolding(static_cast<QWidget*>(watched)) && !qobject_cast<Navigator*>(watched))
                return false;
            m_swallowedButton = mouse->button();
            return true;
        default:
            if (m_swallowedButton == Qt::NoButton || mouse->button() != m_swallowedButton || !watched->isWidgetType())
                return false;
            m_swallowedButton = Qt::NoButton;
            return true;
        }
    }

    quint64 m_changesAtPress = 0;
    // The button whose second press was taken away: its release goes with it.
    Qt::MouseButton m_swallowedButton = Qt::NoButton;

    // A key that the focused control takes may change the layout round it while the focus
    // stays (a row added above the button pressed): the control stays in sight.
    static void followKeptFocus(QObject* watched)
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w != QApplication::focusWidget())
            return;
        if (Navigator* nav = navigatorHolding(w))
            followFocus(w, nav, false);
    }
    static bool pressButton(QObject* watched, QKeyEvent* key)
    {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox*>(button)
            || qobject_cast<QRadioButton*>(button))
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
    static QWidget* ownerOf(QObject* watched)
    {
        if (auto* shortcut = qobject_cast<QShortcut*>(watched))
            return qobject_cast<QWidget*>(shortcut->parent());
        if (auto* action = qobject_cast<QAction*>(watched))
            for (QObject* o : action->associatedObjects())
                if (auto* w = qobject_cast<QWidget*>(o))
                    return w;
        return nullptr;
    }
    static bool isBeneathModalOverlay(const QWidget* w)
    {
        Navigator* nav = navigatorHolding(w);
        if (!nav)
            return false;
        QWidget* area = nav->modalLayer();
        return area && area != w && !area->isAncestorOf(w);
    }
};

void installAppKeyRules()
{
    static QPointer<AppKeyRules> rules;
    if (rules || !qApp)
        return;
    rules = new AppKeyRules(qApp);
    qApp->installEventFilter(rules);
}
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
    installAppKeyRules();
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &Navigator::guardFocus);
}

Navigator::~Navigator()
{
    // ~QWidget hides the pages and overlays after this body, which moves the focus and emits
    // focusChanged: by then this is no longer a Navigator, so the slot must not be called.
    disconnect(m_focusWatch);
    // The held layers go with the pages after this body: they no longer reach this navigator.
    for (const PageLayer& l : std::exchange(m_pageLayers, {})) {
        if (l.layer) {
            l.layer->removeEventFilter(this);
            disconnect(l.layer, nullptr, this, nullptr);
        }
        if (l.opening)
            l.opening->removeEventFilter(this);
    }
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
    // The focus the page chose while it was built; moving it into the stack may drop it.
    QPointer<QWidget> chosen = page->focusWidget();
    // The control of the page below that opened this one (or the floating control, when that
    // opened it) gets the focus back when it closes.
    if (QWidget* below = m_stack->currentWidget()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && (below->isAncestorOf(focus) || (m_floating && focus == m_floating))) {
            ReturnFocusLink* link = returnLinkOf(below, true);
            link->target = focus;
            link->targetName = focus->objectName();
        }
    }
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    updateOverlayVisibility();
    giveFirstFocus(page, chosen);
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
    // An overlay shown again takes the keyboard back where it had it; else the control that
    // opened the closed page gets it back (once more when the event that closed the page has
    // ended, as hiding the page may move the focus on).
    if (QWidget* area = modalOverlay()) {
        QWidget* fw = QApplication::focusWidget();
        if (!fw || !(fw == area || area->isAncestorOf(fw)))
            giveFirstFocus(area, lastFocusIn(area));
    } else if (QWidget* below = m_stack->currentWidget()) {
        ReturnFocusLink* link = returnLinkOf(below, false);
        QPointer<QWidget> target = link ? link->target : nullptr;
        if (!target && link && !link->targetName.isEmpty())
            target = below->findChild<QWidget*>(link->targetName);
        auto giveBack = [this, below, target] {
            if (m_stack->currentWidget() != below || modalOverlay())
                return;
            if (target && (below->isAncestorOf(target) || target == m_floating) && target->isVisible() && target->isEnabled()) {
                target->setFocus(Qt::OtherFocusReason);
                keepInView(target);
                return;
            }
            QWidget* fw = QApplication::focusWidget();
            if (!fw || !below->isAncestorOf(fw) || !fw->isVisible())
                giveFirstFocus(below, below->focusWidget());
        };
        giveBack();
        QTimer::singleShot(0, below, giveBack);
    }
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
    ++overlayChanges();
    // What had the focus, and what the overlay chose for itself while it was built (moving
    // it into the navigator drops that choice).
    QPointer<QWidget> focusBefore = window()->focusWidget();
    if (focusBefore && !isAncestorOf(focusBefore))
        focusBefore = nullptr;
    QPointer<QWidget> chosen = content->focusWidget();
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
    m_overlays.append({barrier, content, handle, options, m_stack->count(), focusBefore, {}});
    barrier->show();
    content->show();
    restack();
    layoutOverlays();
    giveFirstFocus(content, chosen);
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
    ++overlayChanges();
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
        QTimer::singleShot(0, target, [this, target] {
            if (!target || !target->isVisible() || !target->isEnabled())
                return;
            // Not when an overlay opened meanwhile holds the keyboard.
            QWidget* area = modalOverlay();
            if (area && !area->isAncestorOf(target))
                return;
            target->setFocus(Qt::OtherFocusReason);
            keepInView(target);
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

QWidget* Navigator::modalOverlay() const
{
    const int depth = m_stack->count();
    for (qsizetype i = m_overlays.size() - 1; i >= 0; --i)
        if (m_overlays[i].content && m_overlays[i].pageDepth >= depth)
            return m_overlays[i].content;
    return nullptr;
}

QWidget* Navigator::modalLayer() const
{
    if (QWidget* overlay = modalOverlay())
        return overlay;
    return heldPageLayer();
}

QWidget* Navigator::heldPageLayer() const
{
    QWidget* page = m_stack->currentWidget();
    for (const PageLayer& l : m_pageLayers)
        if (l.layer && l.layer->isVisible() && page && page->isAncestorOf(l.layer))
            return l.layer;
    return nullptr;
}

void Navigator::holdPageLayer(QWidget* layer, QWidget* opening, std::function<void()> dismiss)
{
    if (!layer || !isAncestorOf(layer))
        return;
    for (const PageLayer& l : std::as_const(m_pageLayers))
        if (l.layer == layer)
            return;
    auto* dim = new Barrier(this);
    dim->setObjectName(QStringLiteral("pageLayerBarrier"));
    dim->hide();
    QPointer<QWidget> held = layer;
    dim->onClick = [held, dismiss] {
        if (held && dismiss)
            dismiss();
    };
    m_pageLayers.append({layer, opening, std::move(dismiss), dim});
    layer->installEventFilter(this);
    if (opening)
        opening->installEventFilter(this);
    connect(layer, &QObject::destroyed, this, [this] {
        for (qsizetype i = m_pageLayers.size() - 1; i >= 0; --i) {
            if (m_pageLayers[i].layer)
                continue;
            if (m_pageLayers[i].dim)
                m_pageLayers[i].dim->deleteLater();
            m_pageLayers.removeAt(i);
        }
    });
    updatePageLayers();
}

void Navigator::updatePageLayers()
{
    bool any = false;
    for (const PageLayer& l : std::as_const(m_pageLayers)) {
        if (!l.dim)
            continue;
        if (!l.layer || !l.layer->isVisible()) {
            l.dim->hide();
            continue;
        }
        // The dim lies over the whole window, the floating control included, with a hole
        // where the layer's own part shows through (and takes the presses).
        l.dim->setGeometry(rect());
        QRegion shape(l.dim->rect());
        if (l.opening && l.opening->isVisible())
            shape -= QRect(l.opening->mapTo(this, QPoint(0, 0)), l.opening->size());
        l.dim->setMask(shape);
        l.dim->show();
        any = true;
    }
    if (any)
        restack();
}

void Navigator::keepInView(QWidget* w)
{
    if (!w || !w->hasFocus() || !isAncestorOf(w))
        return;
    followFocus(w, this, true);
    // Again once the event that gave the focus back has ended (the page shown again lays out).
    QPointer<QWidget> target = w;
    QTimer::singleShot(0, w, [this, target] {
        if (target && target->hasFocus())
            followFocus(target, this, true);
    });
}

QWidget* Navigator::lastFocusIn(QWidget* content) const
{
    for (const Overlay& o : m_overlays)
        if (o.content == content)
            return o.lastFocus;
    return nullptr;
}

void Navigator::giveFirstFocus(QWidget* area, QWidget* chosen)
{
    const QScopedValueRollback guard(m_guardingFocus, true);
    if (chosen && chosen != area && area->isAncestorOf(chosen) && chosen->isEnabled() && chosen->isVisibleTo(area)) {
        chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (area->focusProxy()) {
        area->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget* first = firstFocusIn(area);
    // An overlay without controls (the progress cover) holds the focus itself, so that no key
    // reaches the page beneath.
    (first ? first : area)->setFocus(Qt::OtherFocusReason);
}

QList<QWidget*> Navigator::ringEnds() const
{
    QList<QWidget*> ends;
    if (QWidget* action = m_snackBar->reachableAction())
        ends << action;
    if (m_floating && m_floating->isVisible() && m_floating->isEnabled() && (m_floating->focusPolicy() & Qt::TabFocus))
        ends << m_floating.data();
    return ends;
}

void Navigator::focusRingEnd(QWidget* end, QWidget* from)
{
    if (end == m_snackBar->reachableAction())
        m_snackBar->focusAction(from);
    else
        end->setFocus(Qt::TabFocusReason);
}

bool Navigator::focusNextPrevChild(bool next)
{
    QWidget* area = modalLayer();
    // The action of the message shown and the floating control are stops of the page's Tab
    // ring, at its end (after the page's last control, before its first), in that order.
    const QList<QWidget*> ends = area ? QList<QWidget*>() : ringEnds();
    const int atEnd = ends.indexOf(QApplication::focusWidget());
    if (atEnd >= 0) {
        const int to = next ? atEnd + 1 : atEnd - 1;
        if (to >= 0 && to < ends.size()) {
            focusRingEnd(ends[to], QApplication::focusWidget());
            return true;
        }
        QWidget* page = m_stack->currentWidget();
        QWidget* w = page;
        for (int steps = 0; page && steps < 100000; ++steps) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == page)
                break;
            if (isTabStopIn(w, page) && !(qobject_cast<QScrollArea*>(w) && holdsTabStop(w))) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return true;
    }
    if (!area) {
        // Tab inside the page walks its controls in their order and wraps inside the page. A
        // page that names its first field as its focus proxy is no stop of its own (Qt's walk
        // would land on that field again from the last control and never reach the app bar).
        QWidget* page = m_stack->currentWidget();
        QWidget* focus = QApplication::focusWidget();
        if (!page || !focus || !page->isAncestorOf(focus))
            return QWidget::focusNextPrevChild(next);
        area = page;
    }
    QWidget* start = QApplication::focusWidget();
    if (!start || !(start == area || area->isAncestorOf(start))) {
        // The focus comes from outside (a page above the overlay went away): it goes back
        // where it was inside the overlay.
        QWidget* back = lastFocusIn(area);
        if (back && area->isAncestorOf(back) && back->isEnabled() && back->isVisibleTo(area)) {
            back->setFocus(Qt::OtherFocusReason);
            return true;
        }
        start = area;
    }
    // Focus inside a widget that counts as one stop (the property "oneTabStop": a web view,
    // whose content joins the chain only once it has loaded): the walk goes on from that
    // widget's place, past everything inside it.
    QWidget* composite = nullptr;
    for (QWidget* p = start->parentWidget(); p && p != area; p = p->parentWidget())
        if (p->property("oneTabStop").toBool())
            composite = p;
    if (composite)
        start = composite;
    QWidget* w = start;
    bool wrapped = false;
    for (int steps = 0; steps < 100000; ++steps) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if (w == area)
            wrapped = true;
        if (composite && composite->isAncestorOf(w))
            continue;
        // A scroll area that holds controls is no stop of its own: Tab goes to its controls
        // (one without controls stays a stop, so its text can be scrolled by keys).
        if (isTabStopIn(w, area) && !(qobject_cast<QScrollArea*>(w) && holdsTabStop(w))) {
            if (wrapped && !ends.isEmpty() && start != area) {
                focusRingEnd(next ? ends.first() : ends.last(), start);
                return true;
            }
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // The page's only control: Tab goes on to the ends of the ring, when one shows.
    if (!ends.isEmpty() && start != area && area->isAncestorOf(start)) {
        focusRingEnd(next ? ends.first() : ends.last(), start);
        return true;
    }
    // No other control in the overlay: the focus stays (on the overlay when it was outside).
    if (start == area && QApplication::focusWidget() != area)
        area->setFocus(Qt::OtherFocusReason);
    return true;
}

void Navigator::guardFocus(QWidget* old, QWidget* now)
{
    if (!now || !isAncestorOf(now))
        return;
    // A control that gets the focus (by Tab, or by the program) comes into sight: now, and
    // again once the event that moved the focus has ended (a page just built lays out then).
    // A click focuses what is already in sight, and the view stays where it is.
    // The focus pushed off a control hidden while its page stays (a reload): it comes back
    // when that control shows again.
    auto* watch = findChild<HiddenFocusWatch*>(QStringLiteral("hiddenFocusWatch"), Qt::FindDirectChildrenOnly);
    if (watch)
        watch->focusMoved(now);
    if (old && old != now && !old->isVisible() && isAncestorOf(old) && m_stack->currentWidget()
        && m_stack->currentWidget()->isAncestorOf(old) && m_stack->currentWidget()->isVisible()) {
        if (watch)
            watch->end();
        new HiddenFocusWatch(old, now, this);
    }
    QWidget* modal = modalOverlay();
    if (QApplication::mouseButtons() == Qt::NoButton) {
        followFocus(now, this, !modal || modal->isAncestorOf(now));
        QPointer<QWidget> focused = now;
        QTimer::singleShot(0, now, [this, focused] {
            if (focused && focused->hasFocus())
                followFocus(focused, this, true);
        });
    } else {
        stopFollowingFocus();
    }
    for (Overlay& o : m_overlays)
        if (o.content && o.content->isAncestorOf(now))
            o.lastFocus = now;
    if (m_guardingFocus)
        return;
    QWidget* area = modalLayer();
    if (!area || now == area || area->isAncestorOf(now) || m_snackBar->isAncestorOf(now))
        return;
    // Something beneath the overlay took the focus (a screen's own setFocus, a hidden or
    // disabled control passing it on): it goes back into the overlay.
    if (old && area->isAncestorOf(old) && old->isVisible() && old->isEnabled()) {
        const QScopedValueRollback guard(m_guardingFocus, true);
        old->setFocus(Qt::OtherFocusReason);
        return;
    }
    giveFirstFocus(area, lastFocusIn(area));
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
    auto* spinner = new ui::Spinner(ui::kLoadingSpinnerSize, cover);
    spinner->setObjectName(QStringLiteral("progressCoverSpinner"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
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

void Navigator::setFloatingControl(QWidget* control)
{
    m_floating = control;
    if (control && control->parentWidget() != this)
        control->setParent(this);
    restack();
}

void Navigator::setPageBottomRoom(int room)
{
    room = std::max(0, room);
    if (room == m_pageBottomRoom)
        return;
    m_pageBottomRoom = room;
    m_stack->setGeometry(rect().adjusted(0, 0, 0, -m_pageBottomRoom));
}

void Navigator::restack()
{
    if (m_floating)
        m_floating->raise();
    for (const PageLayer& l : std::as_const(m_pageLayers))
        if (l.dim && l.dim->isVisible())
            l.dim->raise();
    for (const Overlay& o : std::as_const(m_overlays)) {
        if (o.barrier)
            o.barrier->raise();
        if (o.content)
            o.content->raise();
    }
    m_snackBar->raise();
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_stack->setGeometry(rect().adjusted(0, 0, 0, -m_pageBottomRoom));
    layoutOverlays();
    updatePageLayers();
    m_snackBar->reposition();
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize)
            for (const PageLayer& l : std::as_const(m_pageLayers))
                if (watched == l.layer || watched == l.opening) {
                    updatePageLayers();
                    break;
                }
    }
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
            // A square round the circle.
            o.content->setGeometry(QRect(area.center().x() - 44, area.center().y() - 44, 88, 88));
            break;
        }
    }
}
