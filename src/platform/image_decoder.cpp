#include "image_decoder.h"

#include <QBuffer>
#include <QImageReader>

namespace image_decoder {

QImage decodeUpright(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Applies the EXIF orientation (none, or 1, leaves the picture as stored).
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace image_decoder
