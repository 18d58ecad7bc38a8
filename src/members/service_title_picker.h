#pragma once
// The service-title picker shared by member registration and member editing: a dialog with a
// search field and one check box per entry of the service titles. It works on a copy of the
// chosen titles; "Ghairi" (or a click outside) gives no result, "Futa" an empty list and
// "Sawa" the copy, titles in the order they were ticked.
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class Navigator;

namespace service_title_picker {

QCoro::Task<std::optional<QStringList>> show(Navigator* navigator, QStringList chosen);

} // namespace service_title_picker
