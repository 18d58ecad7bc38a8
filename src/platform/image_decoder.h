#pragma once
// Decoding a picture file's bytes, the format taken from the bytes themselves, turned
// upright by its EXIF orientation when it has one other than 1.
#include <QByteArray>
#include <QImage>

namespace image_decoder {

// A null image when the bytes cannot be decoded.
QImage decodeUpright(const QByteArray& bytes);

} // namespace image_decoder
