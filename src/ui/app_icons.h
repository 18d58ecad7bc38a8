#pragma once
// Line icons drawn in code for the screens' buttons and fields (search, copy, export, delete,
// the member card and the rest), so no icon depends on an installed icon theme or emoji font.
// `color` invalid: the current theme's text colour.
#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace ui {

enum class Icon { Search, Clear, Copy, Download, Document, Spreadsheet, Print, Delete, IdCard, Refresh, ChevronDown, ChevronRight, Check };

QPixmap iconPixmap(Icon icon, const QColor& color, int size);
QIcon appIcon(Icon icon, const QColor& color = {}, int size = 20);

} // namespace ui
