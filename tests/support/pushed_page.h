#pragma once
// A screen pushed on a navigator above a stand-in for the dashboard, with the two fake servers
// and the messages it shows. Helpers find the screen's widgets by name (a missing one ends the
// run) and the fields of a form builder by key.
#include "support/app_fixture.h"
#include "support/test_helpers.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <utility>

template <typename Page>
struct PushedPage {
    testing_support::TwoServers servers;
    Navigator nav;
    QPointer<Page> page;
    QList<ShownMessage> messages;

    explicit PushedPage(QSize size)
    {
        nav.resize(size);
        nav.push(new QWidget()); // the dashboard below
        testing_support::recordMessages(&nav, messages);
        nav.show();
    }
    PushedPage(const PushedPage&) = delete;
    PushedPage& operator=(const PushedPage&) = delete;

    template <typename... Args>
    void open(Args&&... args)
    {
        page = new Page(std::forward<Args>(args)...);
        nav.push(page);
    }
    // The widget of that name inside `in` (the screen when not given).
    template <typename T = QWidget>
    T* find(const QString& name, QWidget* in = nullptr) const
    {
        T* w = (in ? in : static_cast<QWidget*>(page))->template findChild<T*>(name);
        if (!w)
            qFatal("no widget %s", qPrintable(name));
        return w;
    }
    QLineEdit* line(const QString& key) const { return find<QLineEdit>(key + QStringLiteral("Field")); }
    QCheckBox* toggle(const QString& key) const { return find<QCheckBox>(key + QStringLiteral("Field")); }
    // The error line under a field ("" while hidden).
    QString error(const QString& key) const
    {
        auto* l = find<QLabel>(key + QStringLiteral("Error"));
        return l->isVisibleTo(page) ? l->text() : QString();
    }
    QWidget* overlay(const char* name) const
    {
        for (QWidget* w : nav.overlays())
            if (w->objectName() == QLatin1String(name))
                return w;
        return nullptr;
    }
    bool waitForOverlay(const char* name) const
    {
        return testing_support::waitUntil([&] { return overlay(name) != nullptr; });
    }
    bool waitForMessages(int count) const { return testing_support::waitForMessages(messages, count); }
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().text; }
    SnackBar::Kind lastKind() const { return messages.isEmpty() ? SnackBar::Kind::Default : messages.last().kind; }
};
