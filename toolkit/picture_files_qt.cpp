/*
 * Converts pictures to bitmap or JPEG bytes in memory and writes them to files. savePicture picks
 * the conversion from the file's extension and runs it on a copy. The two converters either write
 * a file and leave the picture alone or, without a file name, replace its graphic.
 */
#include "toolkit/picture_files_qt.h"

#include "toolkit/file_utils.h"
#include "toolkit/paths.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QPainter>

namespace toolkit {

namespace {

// Returns an empty string on failure, which writeBytes reports as false. Quality 0 leaves the
// writer's default.
std::string encode(const QImage& image, const char* format, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality > 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Empty data is refused before the file is touched, so a failed encoding cannot replace an
// existing file with nothing.
bool writeBytes(const std::string& file, const std::string& bytes)
{
    if (bytes.empty())
        return false;
    try {
        saveFileReplacing(file, bytes);
        return true;
    } catch (const rtl::Exception&) {
        return false;
    }
}

// The picture drawn on a white bitmap of its size (200 by 40 without one).
QImage asBitmap(const Picture& picture)
{
    const QImage& source = picture.image();
    QImage out(source.isNull() ? QSize(200, 40) : source.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the white also shows through transparent parts of the
    // source.
    out.fill(Qt::white);
    if (!source.isNull()) {
        QPainter painter(&out);
        painter.drawImage(0, 0, source);
    }
    return out;
}

}  // namespace

bool pictureToBmp(Picture& picture, const std::string& file)
{
    if (picture.kind() == Picture::Kind::Bitmap) {
        if (file.empty())
            return true;
        return writeBytes(changeFileExt(file, ".bmp"), picture.save());
    }
    const std::string bytes = encode(asBitmap(picture), "BMP", 0);
    if (!file.empty())
        return writeBytes(changeFileExt(file, ".bmp"), bytes);
    picture.load(Picture::Kind::Bitmap, bytes);
    return true;
}

bool pictureToJpg(Picture& picture, const std::string& file, int quality)
{
    if (!picture.hasGraphic())
        return false;
    if (quality < 1 || quality > 100)
        quality = 100;
    std::string bytes;
    // At quality 100 an existing JPEG keeps its bytes, since encoding it again would lose detail.
    // At 80 it is redrawn and encoded anew.
    if (picture.kind() == Picture::Kind::Jpeg && quality == 100) {
        bytes = picture.bytes();
    } else {
        const QImage image = picture.kind() == Picture::Kind::Bitmap ? picture.image() : asBitmap(picture);
        bytes = encode(image.convertToFormat(QImage::Format_RGB32), "JPG", quality);
    }
    if (!file.empty())
        return writeBytes(changeFileExt(file, ".jpg"), bytes);
    return picture.load(Picture::Kind::Jpeg, bytes);
}

bool savePicture(const Picture& picture, const std::string& file)
{
    const std::string ext = rtl::LowerCase(extractFileExt(file));
    Picture copy = picture;
    if (ext == ".bmp" && picture.kind() != Picture::Kind::Bitmap)
        return pictureToBmp(copy, file);
    // The conversion runs without a file name because pictureToJpg would change "a.jpeg" to
    // "a.jpg".
    if ((ext == ".jpg" || ext == ".jpeg") && picture.kind() != Picture::Kind::Jpeg) {
        if (!pictureToJpg(copy, "", 100))
            return false;
        return writeBytes(file, copy.bytes());
    }
    return writeBytes(file, picture.save());
}

}  // namespace toolkit
