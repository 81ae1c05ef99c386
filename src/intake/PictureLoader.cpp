#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "intake/PathNames.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

#include <limits>

namespace quorvin {
namespace {

// The smallest BMP: the 14-byte file header. Anything shorter cannot even be
// read as far as the header.
constexpr qint64 kBmpFileHeader = 14;

[[noreturn]] void Fail(const QString& message) {
    throw LoadError(message.toStdString());
}

// The largest bitmap made ready for the reader when the reader has no
// allocation limit of its own (QT_IMAGEIO_MAXALLOC=0).
constexpr qint64 kLargestBlankBitmap = qint64(256) << 20;

// A bitmap of the size and format that the header announces, opaque black
// (or colour 0 of a palette), for the reader to decode into. The reader
// writes only the pixels that the file gives: a short file or an RLE run that
// skips leaves the rest as the memory held them, which in a bitmap of the
// reader's own making would be whatever the heap held before, different from
// one load to the next. Null when the header gives no usable size, or when
// the reader's allocation limit would refuse the bitmap (the reader then
// refuses the file itself, before allocating anything).
QImage BlankBitmap(QImageReader& reader) {
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const qint64 width = size.width();
    qint64 height = size.height();
    if (height < 0)
        height = -height; // rows stored from the top
    if (format == QImage::Format_Invalid || width <= 0 || height <= 0 ||
        height > std::numeric_limits<int>::max())
        return {};
    // The reader's own test, which assumes 4 bytes per pixel whatever the format.
    const qint64 limit = QImageReader::allocationLimit() > 0
                             ? qint64(QImageReader::allocationLimit()) << 20
                             : kLargestBlankBitmap;
    if (width * height * 4 > limit)
        return {};
    QImage image(int(width), int(height), format);
    if (!image.isNull())
        image.fill(format == QImage::Format_RGB32 ? 0xFF000000u : 0u);
    return image;
}

// Reads with the reader of `format` only, never letting the content pick
// another one. Null when the reader refuses the file.
QImage ReadForced(QIODevice& device, const char* format) {
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    QImage image = BlankBitmap(reader);
    if (!reader.read(&image))
        return {};
    return image;
}

Picture AsBitmap(QImage image) {
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    if (image.isNull())
        throw OutOfMemory();
    return {std::move(image)};
}

} // namespace

Picture DecodePicture(QIODevice& device, qint64 size, const QString& ext) {
    if (ext == QLatin1String("bmp")) {
        if (size == 0)
            return {};
        if (size < kBmpFileHeader)
            Fail(QStringLiteral("Stream read error"));
        if (device.peek(2) != "BM")
            Fail(QStringLiteral("Bitmap image is not valid"));
        QImage image = ReadForced(device, "bmp");
        if (image.isNull())
            Fail(QStringLiteral("Bitmap image is not valid"));
        return AsBitmap(std::move(image));
    }
    if (ext == QLatin1String("ico")) {
        QImage image = ReadForced(device, "ico");
        if (image.isNull())
            Fail(QStringLiteral("Icon image is not valid"));
        return AsBitmap(std::move(image));
    }
    Fail(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
}

Picture LoadPicture(const QString& path) {
    const QByteArray bytes = path.toLocal8Bit();
    const std::string_view dotted =
        ExtractFileExt({bytes.constData(), std::size_t(bytes.size())}, PathStyle::Native());
    const QString ext = QString::fromLocal8Bit(dotted.data() + (dotted.empty() ? 0 : 1),
                                               qsizetype(dotted.size() ? dotted.size() - 1 : 0));
    const QString lower = ext.toLower();
    if (lower == QLatin1String("wmf") || lower == QLatin1String("emf"))
        Fail(QStringLiteral("Metafile pictures cannot be converted (.%1)").arg(ext));
    if (lower != QLatin1String("bmp") && lower != QLatin1String("ico"))
        Fail(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(path)));
    return DecodePicture(file, file.size(), lower);
}

} // namespace quorvin
