// A picture as the toolkit keeps it: the kind of graphic, the bytes it came
// from and the decoded image.  Bitmaps, JPEG images and icons decode
// through Qt; a metafile has no reader here and keeps only its bytes (it
// round-trips, but shows no image).
#pragma once

#include <QImage>

#include <string>

namespace toolkit {

class Picture {
public:
    enum class Kind { None, Bitmap, Jpeg, Metafile, Icon };

    Kind kind() const { return FKind; }
    bool hasGraphic() const { return FKind != Kind::None; }
    const QImage& image() const { return FImage; }
    const std::string& bytes() const { return FBytes; }

    void clear();
    // Takes bytes of the given kind; false, and an empty picture, when they
    // do not decode.
    bool load(Kind kind, const std::string& bytes);
    // An image made in the program; saved as a bitmap.
    void setImage(const QImage& image);
    // The bytes to store: the loaded ones, or the image encoded as a bitmap.
    std::string save() const;

private:
    Kind FKind = Kind::None;
    std::string FBytes;
    QImage FImage;
};

}  // namespace toolkit
