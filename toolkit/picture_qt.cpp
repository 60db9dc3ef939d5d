/*
 * Keeps a picture's kind, source bytes and decoded image in step. load() empties the object first
 * and fills it only after decoding has succeeded, so a failure leaves no half-set state; save()
 * encodes the image only when no source bytes are held.
 */
#include "toolkit/picture_qt.h"

#include <QBuffer>
#include <QByteArray>

namespace toolkit {

void Picture::clear()
{
    FKind = Kind::None;
    FBytes.clear();
    FImage = QImage();
}

bool Picture::load(Kind kind, const std::string& bytes)
{
    clear();
    if (kind == Kind::None || bytes.empty())
        return false;
    if (kind != Kind::Metafile) {
        const char* format = kind == Kind::Bitmap ? "BMP" : kind == Kind::Jpeg ? "JPG" : "ICO";
        QImage img;
        if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), format))
            return false;
        FImage = img;
    }
    FKind = kind;
    FBytes = bytes;
    return true;
}

void Picture::setImage(const QImage& image)
{
    // The old bytes must go, because save() prefers FBytes and would otherwise return the earlier
    // picture.
    clear();
    if (image.isNull())
        return;
    FImage = image;
    FKind = Kind::Bitmap;
}

std::string Picture::save() const
{
    if (!FBytes.empty())
        return FBytes;
    if (FImage.isNull())
        return std::string();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    FImage.save(&buffer, "BMP");
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace toolkit
