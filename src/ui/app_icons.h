#pragma once
// The application's icons: simple line drawings on a 24-unit grid, one SVG file each in
// assets/icons/ (built into the program), drawn with Qt SVG in a single colour. No icon depends
// on an installed icon theme or emoji font.
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace ui {

enum class Icon {
    AdminPanel, Analytics, Assignment, Attachment, Back, Backup, BarChart, Briefcase, Building,
    Business, Calendar, CalendarMoney, Camera, Check, CheckCircle, ChevronDown, ChevronLeft,
    ChevronRight, ChevronUp, Church, Clear, Clock, Copy, DarkMode, Dashboard, Delete, Document,
    Download, Edit, Email, Fingerprint, Flag, Gallery, Gavel, GivingHand, Handshake, History, IdCard,
    Inventory, Key, Language, LightMode, List, Location, Lock, Logout, Map, Menu, Money, People, Person,
    PersonAdd, Play, Print, Refresh, Report, Save, Savings, School, Search, Security, Settings,
    Spreadsheet, Store, Summary, Sync, Table, TableRows, Trend, Umbrella, Update, Upload, UploadFile,
};

// The icon in `tint` (invalid: the theme's text colour at the time it is drawn). It is drawn
// sharp at whatever size and pixel ratio it is shown, and when disabled in the theme's
// disabled text colour. A tint with alpha draws the icon as translucent.
QIcon icon(Icon icon, const QColor& tint = {});

// The organisation's emblem (its own colours), fitted into `size` logical pixels at
// `devicePixelRatio`; null if it cannot be read.
QPixmap emblemPixmap(QSize size, qreal devicePixelRatio);

} // namespace ui
