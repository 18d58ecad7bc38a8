#include "date_picker.h"

#include "navigator.h"
#include "style.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QTextCharFormat>
#include <memory>

namespace date_picker {

QCoro::Task<std::optional<QDate>> show(Navigator* navigator, Options options)
{
    if (!navigator)
        co_return std::nullopt;

    auto* calendar = new QCalendarWidget();
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setGridVisible(false);
    calendar->setLocale(options.locale);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Weekend days in the theme's error tone, which reads at 4.5:1 on the day grid in both
    // themes (the calendar's own pure red does not).
    QTextCharFormat weekend = calendar->weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(style::colours().error);
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday})
        calendar->setWeekdayTextFormat(day, weekend);
    if (options.firstDate.isValid())
        calendar->setMinimumDate(options.firstDate);
    if (options.lastDate.isValid())
        calendar->setMaximumDate(options.lastDate);
    if (options.initialDate.isValid())
        calendar->setSelectedDate(options.initialDate);
    calendar->setMinimumSize(360, 260);

    QWidget* dialog = navigator->makeDialog(options.title, calendar,
                                            {{options.cancelText, QStringLiteral("datePickerCancel"), false},
                                             {options.okText, QStringLiteral("datePickerOk"), true}},
                                            QStringLiteral("datePicker"));
    // A double click or Enter on a day picks it at once.
    QPointer<Navigator> nav = navigator;
    QPointer<QWidget> frame = dialog;
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [nav, frame] {
        if (nav && frame)
            nav->closeOverlay(frame, 1);
    });
    // The days take the keyboard: arrows move the day, Page Up and Page Down the month, Enter
    // picks the day and Escape closes the picker.
    calendar->setFocus();
    Navigator::OverlayOptions overlay;
    overlay.dismissible = true;
    // The day is kept outside the dialog, which is deleted when it closes.
    auto picked = std::make_shared<QDate>(calendar->selectedDate());
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, calendar,
                     [picked, calendar] { *picked = calendar->selectedDate(); });
    const QVariant result = co_await navigator->showOverlay(dialog, overlay);
    if (!result.isValid() || result.toInt() != 1 || !picked->isValid())
        co_return std::nullopt;
    co_return *picked;
}

} // namespace date_picker
