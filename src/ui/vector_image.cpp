/*
 * Turns a small subset of SVG into a pixmap: circles, rectangles and paths with plain fills and
 * strokes. Reading and drawing are separate passes: the elements are first collected as shapes in
 * document order, then painted in that order, later ones on top. One shared flag is only ever
 * cleared while reading, so an unknown element or bad value gives a null pixmap instead of a
 * partial picture. The drawing is scaled evenly and centred in the requested size.
 */
#include "vector_image.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QXmlStreamReader>
#include <algorithm>
#include <optional>
#include <vector>

namespace vector_image {

namespace {

// An empty fill or stroke means that paint is left out. Coordinates and stroke width are in the
// drawing's own units, scaled only when painted.
struct Shape {
    QPainterPath path;
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    qreal strokeWidth = 1.0;
};

// A colour attribute: "none" gives no paint, an absent attribute gives `fallback`.
std::optional<QColor> paint(const QXmlStreamAttributes& attributes, QLatin1String name, std::optional<QColor> fallback,
                            bool* ok)
{
    if (!attributes.hasAttribute(name))
        return fallback;
    const QString text = attributes.value(name).toString().trimmed();
    if (text == QLatin1String("none"))
        return std::nullopt;
    const QColor colour = QColor::fromString(text);
    // A value QColor cannot read rejects the whole image; the invalid colour returned below is
    // never painted.
    if (!colour.isValid())
        *ok = false;
    return colour;
}

// Reads the path data of a `d` attribute; false when it holds anything else.
bool parsePath(const QString& data, QPainterPath& path)
{
    int at = 0;
    const int size = int(data.size());
    auto skip = [&] {
        while (at < size && (data[at].isSpace() || data[at] == QLatin1Char(',')))
            ++at;
    };
    auto number = [&](qreal& out) {
        skip();
        const int start = at;
        if (at < size && (data[at] == QLatin1Char('-') || data[at] == QLatin1Char('+')))
            ++at;
        while (at < size && (data[at].isDigit() || data[at] == QLatin1Char('.')))
            ++at;
        if (at < size && (data[at] == QLatin1Char('e') || data[at] == QLatin1Char('E'))) {
            ++at;
            if (at < size && (data[at] == QLatin1Char('-') || data[at] == QLatin1Char('+')))
                ++at;
            while (at < size && data[at].isDigit())
                ++at;
        }
        bool ok = false;
        out = data.mid(start, at - start).toDouble(&ok);
        return ok;
    };
    auto startsNumber = [&] {
        skip();
        return at < size && (data[at].isDigit() || data[at] == QLatin1Char('-') || data[at] == QLatin1Char('+')
                             || data[at] == QLatin1Char('.'));
    };

    QPointF current;
    QPointF subpathStart;
    QChar command;
    while (true) {
        skip();
        if (at >= size)
            return true;
        // Without a new letter the previous command repeats with the next numbers: "M0 0 10 0 10
        // 10" is a move and two lines. Numbers before the first letter are refused.
        if (data[at].isLetter())
            command = data[at++];
        else if (command.isNull())
            return false;
        const bool relative = command.isLower();
        // Fixed for the whole command, so the points of a relative curve all count from its start,
        // not from each other: from (10,10), "c0 5 5 10 10 10" has controls (10,15) and (15,20)
        // and ends at (20,20).
        const QPointF origin = relative ? current : QPointF();
        auto point = [&](QPointF& out) {
            qreal x = 0, y = 0;
            if (!number(x) || !number(y))
                return false;
            out = origin + QPointF(x, y);
            return true;
        };
        switch (command.toUpper().unicode()) {
        case 'M': {
            QPointF p;
            if (!point(p))
                return false;
            path.moveTo(p);
            current = subpathStart = p;
            // Further pairs after a move are lines.
            command = relative ? QLatin1Char('l') : QLatin1Char('L');
            break;
        }
        case 'L': {
            QPointF p;
            if (!point(p))
                return false;
            path.lineTo(p);
            current = p;
            break;
        }
        case 'H': {
            qreal x = 0;
            if (!number(x))
                return false;
            current.setX(relative ? current.x() + x : x);
            path.lineTo(current);
            break;
        }
        case 'V': {
            qreal y = 0;
            if (!number(y))
                return false;
            current.setY(relative ? current.y() + y : y);
            path.lineTo(current);
            break;
        }
        case 'C': {
            QPointF c1, c2, p;
            if (!point(c1) || !point(c2) || !point(p))
                return false;
            path.cubicTo(c1, c2, p);
            current = p;
            break;
        }
        case 'Q': {
            QPointF c, p;
            if (!point(c) || !point(p))
                return false;
            path.quadTo(c, p);
            current = p;
            break;
        }
        case 'Z':
            path.closeSubpath();
            // Relative commands after a close count from the start of the closed subpath: after
            // "M10 10h5v5z", "l2 0" aims at (12,10).
            current = subpathStart;
            command = QChar();
            // A command letter must follow a close.
            if (startsNumber())
                return false;
            break;
        default:
            return false;
        }
    }
}

// The attribute is required: when absent its text is empty and the conversion fails, as it does
// for a value with a unit such as "10px".
qreal attribute(const QXmlStreamAttributes& attributes, QLatin1String name, bool* ok)
{
    bool good = false;
    const qreal value = attributes.value(name).toDouble(&good);
    if (!good)
        *ok = false;
    return value;
}

} // namespace

QPixmap render(const QByteArray& svg, QSize size, qreal devicePixelRatio)
{
    if (size.isEmpty())
        return {};
    QXmlStreamReader reader(svg);
    QRectF viewBox;
    std::vector<Shape> shapes;
    bool ok = true;
    bool sawRoot = false;
    while (ok && !reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        const QXmlStreamAttributes a = reader.attributes();
        if (name == QLatin1String("svg")) {
            sawRoot = true;
            // Only a box separated by white space is split into four; "0,0,24,24" stays one part,
            // and the view box then falls back to the shapes' bounds below.
            const QStringList box = a.value(QLatin1String("viewBox")).toString().simplified().split(QLatin1Char(' '));
            if (box.size() == 4)
                viewBox = QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
            continue;
        }
        // These are passed over, but their children are still read as elements in turn. Colours
        // set on a group are not handed down to its shapes.
        if (name == QLatin1String("title") || name == QLatin1String("desc") || name == QLatin1String("g"))
            continue;
        Shape shape;
        // SVG's defaults: a shape without these attributes is filled black and has no outline.
        shape.fill = paint(a, QLatin1String("fill"), QColor(Qt::black), &ok);
        shape.stroke = paint(a, QLatin1String("stroke"), std::nullopt, &ok);
        if (a.hasAttribute(QLatin1String("stroke-width")))
            shape.strokeWidth = attribute(a, QLatin1String("stroke-width"), &ok);
        if (name == QLatin1String("circle")) {
            const qreal r = attribute(a, QLatin1String("r"), &ok);
            shape.path.addEllipse(QPointF(attribute(a, QLatin1String("cx"), &ok), attribute(a, QLatin1String("cy"), &ok)), r, r);
        } else if (name == QLatin1String("rect")) {
            const qreal radius = a.hasAttribute(QLatin1String("rx")) ? attribute(a, QLatin1String("rx"), &ok) : 0;
            shape.path.addRoundedRect(QRectF(attribute(a, QLatin1String("x"), &ok), attribute(a, QLatin1String("y"), &ok),
                                             attribute(a, QLatin1String("width"), &ok), attribute(a, QLatin1String("height"), &ok)),
                                      radius, radius);
        } else if (name == QLatin1String("path")) {
            // Testing the flag first keeps an earlier failure, such as a bad colour, from being
            // overwritten by a good path.
            ok = ok && parsePath(a.value(QLatin1String("d")).toString(), shape.path);
        } else {
            ok = false;
        }
        shapes.push_back(std::move(shape));
    }
    // Malformed XML also ends the loop, since atEnd() is true after an error, so it has to be told
    // apart here.
    if (!ok || reader.hasError() || !sawRoot || shapes.empty())
        return {};
    if (viewBox.isEmpty()) {
        for (const Shape& s : shapes)
            viewBox |= s.path.boundingRect();
    }
    // Still empty when the shapes have no width or no height, as with a single vertical line; the
    // scale below would divide by zero.
    if (viewBox.isEmpty())
        return {};

    // The pixmap holds device pixels, so 24 at ratio 2 makes 48. Once the ratio is set the painter
    // works in logical units, and the steps below use the plain size.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The smaller ratio fits the whole box. A 24 by 24 box in 48 by 24 gives min(2, 1) = 1 and a
    // left margin of (48 - 24) / 2 = 12.
    const qreal scale = std::min(size.width() / viewBox.width(), size.height() / viewBox.height());
    painter.translate((size.width() - viewBox.width() * scale) / 2, (size.height() - viewBox.height() * scale) / 2);
    painter.scale(scale, scale);
    // The last transform set acts first on a point: the box's corner moves to the origin, then
    // comes the scaling, then the centring.
    painter.translate(-viewBox.topLeft());
    for (const Shape& s : shapes) {
        painter.setBrush(s.fill ? QBrush(*s.fill) : QBrush(Qt::NoBrush));
        if (s.stroke) {
            // The pen is scaled with the painter, so a width of 2 at scale 1.5 draws 3 logical
            // pixels.
            QPen pen(*s.stroke, s.strokeWidth);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.drawPath(s.path);
    }
    return pixmap;
}

// A file that cannot be opened gives the same null pixmap as an image that cannot be read, so
// callers have one result to test.
QPixmap renderFile(const QString& path, QSize size, qreal devicePixelRatio)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return render(file.readAll(), size, devicePixelRatio);
}

} // namespace vector_image
