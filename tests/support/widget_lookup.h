#pragma once
// Finding and pressing the widgets of a screen by name, for fixtures that host a screen in a
// navigator.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QTest>
#include <QWidget>

namespace testing_support {

// The widgets of that name shown inside `root`, once deferred deletions and posted events
// have run (rows replaced are deleted, and rows added shown, only then).
template <typename T = QWidget>
QList<T*> shownChildren(const QWidget* root, const QString& name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QList<T*> out;
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root))
            out << w;
    return out;
}

// The text of the label of that name below `root`, else of the button; "" when there is neither.
inline QString labelOrButtonText(const QWidget* root, const QString& name)
{
    if (auto* label = root->findChild<QLabel*>(name))
        return label->text();
    if (auto* button = root->findChild<QAbstractButton*>(name))
        return button->text();
    return {};
}

// Clicks the button of that name below `root` with the mouse; the test fails when there is
// none or it is disabled.
inline void clickEnabledButton(const QWidget* root, const QString& name)
{
    auto* button = root->findChild<QAbstractButton*>(name);
    QVERIFY2(button, qPrintable(name));
    QVERIFY2(button->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace testing_support
