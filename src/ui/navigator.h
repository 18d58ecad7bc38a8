#pragma once
// The window's page stack and its in-window overlays (dialogs, bottom sheets, the modal
// progress cover). Overlays are child widgets drawn above the pages, never separate windows,
// so whatever the shell draws above the navigator stays above them too. A coroutine awaits
// an overlay's result with co_await; no nested event loop is ever run.
//
// Keyboard: the topmost shown overlay is modal. Tab and Shift+Tab cycle inside it, the focus
// never lands on the pages beneath (nor do their shortcuts fire), Escape closes it when a click
// beside it would, and the focus goes back where it was when it closes. A page or overlay keeps
// the first focus it chose while it was built; one that chose none gets its first field (else
// its first control). Enter or Return presses the focused button, in every window.
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class SnackBar;

class OverlayHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return m_finished; }
    QVariant result() const { return m_result; }
    void finish(const QVariant& result);
signals:
    void finished(const QVariant& result);

private:
    bool m_finished = false;
    QVariant m_result;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    enum class OverlayKind { Dialog, BottomSheet, ProgressCover };

    struct OverlayOptions {
        OverlayKind kind = OverlayKind::Dialog;
        // A click on the dimmed background closes the overlay with an empty result.
        bool dismissible = false;
        // Bottom sheets: share of the window's height.
        double heightFraction = 0.6;
    };

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator that holds this widget (a page, a dialog's content or any of their children).
    static Navigator* of(const QWidget* widget);
    // The application's navigator (the first one created that is still alive).
    static Navigator* root();

    void push(QWidget* page);
    // The parent pages live under. A page built with it as parent is pushed without being
    // moved to another parent, so a page with a style sheet of its own is not styled twice
    // (moving it re-polishes every widget inside it).
    QWidget* pageParent() const;
    // Removes the top page (the first page stays). Returns false when nothing was removed.
    bool pop();
    // Pops the page that holds `widget` (the page itself or anything inside it) and every
    // page above it.
    void popPage(QWidget* widget);
    // Closes every overlay and replaces the whole stack with `page`.
    void replaceAll(QWidget* page);
    QWidget* currentPage() const;
    int pageCount() const;
    QList<QWidget*> pages() const;

    // Shows `content` as an overlay above the current page. A page pushed while it is open
    // covers it (it is hidden until that page is popped again). The handle finishes when closeOverlay(content, ...) is
    // called, the background is clicked (dismissible overlays), or every overlay is closed.
    OverlayHandle* openOverlay(QWidget* content, const OverlayOptions& options);
    QCoro::Task<QVariant> showOverlay(QWidget* content, OverlayOptions options);
    void closeOverlay(QWidget* content, const QVariant& result = {});
    void closeAllOverlays();
    QList<QWidget*> overlays() const;
    // The topmost overlay's content, or nullptr.
    QWidget* topOverlay() const;
    // The overlay that holds the keyboard: the topmost one not covered by a page pushed after
    // it, or nullptr when the current page has the keyboard.
    QWidget* modalOverlay() const;

    // A dialog with a title, text or content, and buttons (left to right). The result is the
    // index of the pressed button, or -1 when it was closed otherwise.
    struct DialogButton {
        QString text;
        QString objectName;
        bool primary = false;
    };
    QCoro::Task<int> showMessageDialog(const QString& title, const QString& text,
                                       QList<DialogButton> buttons, bool dismissible = true,
                                       const QString& objectName = QStringLiteral("messageDialog"));
    // Builds (without showing) a dialog frame around `body`; buttons close it with their index.
    QWidget* makeDialog(const QString& title, QWidget* body, const QList<DialogButton>& buttons,
                        const QString& objectName);

    // The modal progress cover: a spinner over everything that a click does not close.
    void showProgressCover();
    void hideProgressCover();
    bool isProgressCoverShown() const;

    SnackBar* snackBar() const { return m_snackBar; }

    // A layer that a page draws inside itself (a drawer) held as one of the window's modal
    // layers: while `layer` is shown everything but `opening` (the part of the layer that lies
    // above the dim, such as the drawer's panel) is dimmed, the floating control with the page,
    // and a press on the dim calls `dismiss`. Tab stays inside the layer, and a focus taken
    // beneath it (or a shortcut of the page) goes back into it, as with an overlay. Holding a
    // layer again changes nothing; it is let go when it is destroyed.
    void holdPageLayer(QWidget* layer, QWidget* opening, std::function<void()> dismiss);
    // The layer that holds the keyboard: the modal overlay, else the shown layer held for
    // the current page, else nullptr.
    QWidget* modalLayer() const;

    // A control of the window that floats above the pages (its owner places it and shows or
    // hides it): it lies above every page and beneath every overlay, so a modal overlay covers
    // it and takes the presses on it. Tab reaches it after the page's last control (and the
    // message's action), Shift+Tab before the page's first.
    void setFloatingControl(QWidget* control);
    QWidget* floatingControl() const { return m_floating; }
    // Room kept free below the pages (where the floating control then sits); the overlays
    // still cover the whole navigator.
    void setPageBottomRoom(int room);
    int pageBottomRoom() const { return m_pageBottomRoom; }

    // Scrolls the focused `w` into view now and once the event under way has ended, and keeps
    // it in view while the layout round it changes, until the user scrolls or points or the
    // focus moves on. The navigator does so itself wherever it places or gives back the focus,
    // and after a key that the focused control takes.
    void keepInView(QWidget* w);

    // Runs after every change of the page stack.
    void setPageChangedCallback(std::function<void()> callback) { m_pageChanged = std::move(callback); }

signals:
    void pagesChanged();
    void overlaysChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab from any widget inside the navigator end here (the default moves the
    // focus along the whole window): inside a modal overlay they cycle through its controls.
    bool focusNextPrevChild(bool next) override;

private:
    struct Overlay {
        QPointer<QWidget> barrier;
        QPointer<QWidget> content;
        QPointer<OverlayHandle> handle;
        OverlayOptions options;
        // Pages in the stack when the overlay opened; a page pushed later covers it.
        int pageDepth = 0;
        // The widget that had the keyboard focus when the overlay opened; it gets it back.
        QPointer<QWidget> focusBefore;
        // The widget inside the overlay that last had the focus (it gets it back when a page
        // pushed above the overlay is popped).
        QPointer<QWidget> lastFocus;
    };
    void layoutOverlays();
    // Shows, places and masks the dim of each held page layer that is shown.
    void updatePageLayers();
    QWidget* heldPageLayer() const;
    // The floating control above the pages, every overlay above it, the message bar on top.
    void restack();
    // The stops of the page's Tab ring after its last control: the message's action, the
    // floating control (each when it can take the focus).
    QList<QWidget*> ringEnds() const;
    void focusRingEnd(QWidget* end, QWidget* from);
    void updateOverlayVisibility();
    void finishOverlay(int index, const QVariant& result);
    // Gives the first focus to a page or overlay just shown: `chosen` (what it picked while it
    // was built) when still usable, else its first field or control.
    void giveFirstFocus(QWidget* area, QWidget* chosen);
    QWidget* lastFocusIn(QWidget* content) const;
    // Keeps the focus inside the modal overlay when anything else beneath it would take it,
    // and notes where it was inside each overlay.
    void guardFocus(QWidget* old, QWidget* now);

    QStackedWidget* m_stack;
    QList<Overlay> m_overlays;
    struct PageLayer {
        QPointer<QWidget> layer;
        QPointer<QWidget> opening;
        std::function<void()> dismiss;
        QPointer<QWidget> dim;
    };
    QList<PageLayer> m_pageLayers;
    QPointer<QWidget> m_progressCover;
    SnackBar* m_snackBar;
    QPointer<QWidget> m_floating;
    int m_pageBottomRoom = 0;
    std::function<void()> m_pageChanged;
    bool m_guardingFocus = false;
    // The application's focusChanged → guardFocus; ended first thing in the destructor.
    QMetaObject::Connection m_focusWatch;
};
