#pragma once
// A window with a navigator that hosts one screen, the two fake servers (online) and the
// messages the screen shows; helpers find a visible widget by name, type into it and press it.
#include "support/navigator_window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

struct ScreenWindow : NavigatorWindow {
    explicit ScreenWindow(Host where = Host::Plain)
        : NavigatorWindow(where)
    {
        window.show();
    }

    // The first visible widget of that name (overlays are the navigator's children too), else
    // the first one.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        const QList<T*> all = nav->findChildren<T*>(name);
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->isVisible())
                return *it;
        return all.isEmpty() ? nullptr : all.first();
    }
    bool shown(const QString& name) const
    {
        QWidget* w = find(name);
        return w && w->isVisible();
    }
    void type(const QString& name, const QString& text) { QTest::keyClicks(find<QLineEdit>(name), text); }
    QString text(const QString& name) const
    {
        if (auto* edit = find<QLineEdit>(name))
            return edit->text();
        if (auto* label = find<QLabel>(name))
            return label->text();
        if (auto* button = find<QAbstractButton>(name))
            return button->text();
        return QStringLiteral("<no %1>").arg(name);
    }
    // The error line under a field ("" when hidden).
    QString error(const QString& fieldName) const
    {
        auto* line = find<QLabel>(fieldName + QStringLiteral("Error"));
        return line && line->isVisible() ? line->text() : QString();
    }
    // Picks an entry of a drop-down as a user would (the activated signal).
    void choose(const QString& comboName, const QString& item)
    {
        auto* box = find<QComboBox>(comboName);
        QVERIFY2(box, qPrintable(comboName));
        const int index = box->findText(item);
        QVERIFY2(index >= 0, qPrintable(item));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    QStringList items(const QString& comboName) const
    {
        QStringList out;
        auto* box = find<QComboBox>(comboName);
        for (int i = 0; box && i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    QString chosen(const QString& comboName) const { return find<QComboBox>(comboName)->currentText(); }
    void press(const QString& buttonName)
    {
        auto* button = find<QAbstractButton>(buttonName);
        QVERIFY2(button, qPrintable(buttonName));
        button->click();
    }
};
