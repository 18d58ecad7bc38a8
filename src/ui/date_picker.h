#pragma once
// A calendar date picker shown as a dialog over the window. The result is the picked day, or
// nothing when the user cancels or clicks outside.
#include <QDate>
#include <QLocale>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;

namespace date_picker {

struct Options {
    QDate firstDate;
    QDate initialDate;
    QDate lastDate;
    QString title;
    QLocale locale;  // month and day names
    QString cancelText = QStringLiteral("Ghairi");
    QString okText = QStringLiteral("Sawa");
};

QCoro::Task<std::optional<QDate>> show(Navigator* navigator, Options options);

} // namespace date_picker
