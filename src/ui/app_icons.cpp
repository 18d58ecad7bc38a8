/*
 * Draws the interface's icons from SVG resources in a single ink, and the emblem in its own
 * colours. An icon handed out holds an engine that picks the ink for the widget's state each time
 * it is drawn, then fetches a pixmap of the exact pixel size. Those pixmaps come from Qt's shared
 * pixmap cache, or are rendered by a parsed SVG kept for the rest of the run. The emblem bypasses
 * both stores and is read and drawn afresh on each call.
 */
#include "app_icons.h"

#include "ui/style.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>

namespace ui {

namespace {

// The file of each icon under :/assets/icons/, in the enum's order.
const char* const kIconFiles[] = {
    "admin_panel", "analytics", "assignment", "attachment", "back", "backup", "bar_chart", "briefcase",
    "building", "business", "calendar", "calendar_money", "camera", "check", "check_circle",
    "chevron_down", "chevron_left", "chevron_right", "chevron_up", "church", "clear", "clock", "copy",
    "dark_mode", "dashboard", "delete", "document", "download", "edit", "email", "fingerprint", "flag",
    "gallery", "gavel", "giving_hand", "handshake", "history", "id_card", "inventory", "key",
    "language", "light_mode", "list", "location", "lock", "logout", "map", "menu", "money", "people",
    "person", "person_add", "play", "print", "refresh", "report", "save", "savings", "school", "search",
    "security", "settings", "spreadsheet", "store", "summary", "sync", "table", "table_rows", "trend",
    "umbrella", "update", "upload", "upload_file",
};
// Only the count is checked, and UploadFile must stay the last enumerator: two names swapped here
// still compile and show each other's picture.
static_assert(std::size(kIconFiles) == std::size_t(Icon::UploadFile) + 1, "one file per icon");

// Each file is read once, on first use; icons are drawn on the interface's thread only.
QSvgRenderer* rendererOf(Icon icon)
{
    static QHash<int, std::shared_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[int(icon)];
    if (!renderer)
        renderer = std::make_shared<QSvgRenderer>(QStringLiteral(":/assets/icons/%1.svg").arg(QLatin1String(kIconFiles[int(icon)])));
    return renderer.get();
}

// The drawing in black, then every drawn pixel recoloured to `tint`, its coverage kept.
QPixmap tintedPixmap(Icon icon, const QColor& tint, QSize pixels)
{
    // The key holds all that shapes the result, alpha included: value 4 in opaque white at 20 by
    // 20 gives "kelmo-icon:4:ffffffff:20x20". An entry the cache has dropped is simply drawn
    // again.
    const QString key = QStringLiteral("kelmo-icon:%1:%2:%3x%4")
                            .arg(int(icon))
                            .arg(tint.rgba(), 0, 16)
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    rendererOf(icon)->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // SourceIn scales the tint by the alpha already in the image, so a half-covered edge pixel
    // stays half covered and the empty ones stay clear.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), tint);
    p.end();
    const QPixmap out = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, out);
    return out;
}

class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(Icon icon, const QColor& tint) : m_icon(icon), m_tint(tint) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        return tintedPixmap(m_icon, inkFor(mode), size);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (rect.isEmpty())
            return;
        // Rendered in device pixels to stay sharp: a 20 by 20 rect at ratio 2 asks for 40 by 40.
        // The ratio is then set on this copy, not on the cached pixmap.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedIconEngine(m_icon, m_tint); }
    QString key() const override { return QStringLiteral("kelmo-tinted-svg"); }

private:
    QColor inkFor(QIcon::Mode mode) const
    {
        // An icon in a light ink stands on a fill or a bar (the app bar): dimmed, it stays
        // light, the dimmed ink of such fills; a dark one is dimmed as text on the page is.
        if (mode == QIcon::Disabled)
            return m_tint.isValid() && m_tint.lightnessF() > 0.75 ? style::colours().disabledOnFill : style::colours().disabledText;
        // Without a tint the text colour is looked up at each draw, so such an icon follows a
        // change of colours.
        return m_tint.isValid() ? m_tint : style::colours().text;
    }

    Icon m_icon;
    QColor m_tint;
};

} // namespace

QIcon icon(Icon icon, const QColor& tint)
{
    return QIcon(new TintedIconEngine(icon, tint));
}

QPixmap emblemPixmap(QSize size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(QStringLiteral(":/assets/logo4.svg"));
    if (!renderer.isValid())
        return {};
    QSizeF fitted = renderer.defaultSize();
    // Fits the drawing inside the size with its proportions kept, then centres it: a 100 by 50
    // drawing in 40 by 40 becomes 40 by 20, placed at (0, 10).
    fitted.scale(QSizeF(size), Qt::KeepAspectRatio);
    QImage image((QSizeF(size) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before painting, the painter works in logical units, the same as the
    // fitted size.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF at((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2);
    renderer.render(&p, QRectF(at, fitted));
    p.end();
    return QPixmap::fromImage(std::move(image));
}

} // namespace ui
