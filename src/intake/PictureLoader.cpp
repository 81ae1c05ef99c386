#include "intake/PictureLoader.h"

#include "common/Errors.h"
#include "intake/ValName.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

namespace quorvin {
namespace {

// The smallest BMP: the 14-byte file header. Anything shorter cannot even be
// read as far as the header.
constexpr qint64 kBmpFileHeader = 14;

[[noreturn]] void Fail(const QString& message) {
    throw LoadError(message.toStdString());
}

QImage ReadForced(QIODevice& device, const char* format) {
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false); // never let the content pick another reader
    return reader.read();
}

Picture AsBitmap(QImage image) {
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    if (image.isNull())
        Fail(QStringLiteral("Out of memory"));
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
    const std::string_view dotted = ExtractFileExt({bytes.constData(), std::size_t(bytes.size())},
                                                   PathStyle::Native());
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
