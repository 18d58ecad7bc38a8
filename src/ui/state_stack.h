#pragma once
// The body of a screen that loads what it shows: a centred turning circle while it loads, a centred message
// (a load failure or "nothing to show"), or the content. The busy page is there from the start;
// the message page is added when it is first used and the content when it is set, so a screen
// that has no message has two pages. A screen may add pages of its own (a first page before
// anything was asked for); the pages are shown by what they are, not by their place.
//
// objectNames: "loadingIndicator" (the circle), "stateMessage" (the message), "retryButton";
// a screen renames them where it has names of its own.
#include "ui/spinner.h"

#include <QStackedWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui {

// The size of the circle of a loading body and of the modal progress cover.
constexpr int kLoadingSpinnerSize = 40;

class StateStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit StateStack(QWidget* parent = nullptr);

    Spinner* loadingIndicator() const { return m_loadingIndicator; }
    // The message: plain text, centred, wrapped and selectable, on a page that scrolls when
    // the text is longer than the body.
    QLabel* messageLabel();
    // Puts an error sign above the message and a "Jaribu tena" button below it that runs
    // `retry`.
    QPushButton* addRetry(std::function<void()> retry);
    // The page shown with the content.
    void setContent(QWidget* content);
    // Makes the content a scrolling column (no frame, as wide as the body) and returns the
    // column's layout.
    QVBoxLayout* setScrollingColumn(const QString& scrollName, const QString& columnName);
    QWidget* content() const { return m_content; }
    QScrollArea* scrollArea() const { return m_scroll; }

    void showLoading();
    void showMessage(const QString& text);
    void showContent();
    bool isLoadingShown() const;
    // The message when it is shown, else an empty text.
    QString message() const;

private:
    QWidget* m_loadingPage;
    Spinner* m_loadingIndicator;
    QWidget* m_messagePage = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
};

} // namespace ui
