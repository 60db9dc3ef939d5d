/*
 * Converts a small gradient picture to JPEG and bitmap and saves it by extension, then asks
 * ImageMagick's identify what the written files really contain. An empty file name makes a
 * conversion change only the picture in memory, which the tests check through kind() and bytes().
 */
#include "toolkit/picture_files_qt.h"

#include "toolkit/data_tools_test_support.h"
#include "toolkit/file_types.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Pictures : public DataToolsTest {
protected:
    std::string path(const std::string& n) { return (root / n).string(); }
    std::string identify(const std::string& format, const std::string& file)
    {
        // The 2>&1 brings identify's error text into the result, so a missing file shows up in the
        // failed comparison.
        return runCommand("identify -format " + shellQuote(format) + " " + shellQuote(file) + " 2>&1");
    }
    static Picture gradient()
    {
        QImage img(64, 48, QImage::Format_RGB32);
        // Each channel stays within 0 to 255: x * 4 ends at 252, y * 5 at 235, and the product is
        // reduced by the modulo.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                img.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
        Picture p;
        p.setImage(img);
        return p;
    }
};

TEST_F(Pictures, JpegQualityAndExtension)
{
    Picture p = gradient();
    ASSERT_TRUE(pictureToJpg(p, path("bild.png"), 80));
    EXPECT_EQ(identify("%m %Q %w %h", path("bild.jpg")), "JPEG 80 64 48");
    // Quality 0 is expected to arrive as 100.
    ASSERT_TRUE(pictureToJpg(p, path("voll"), 0));
    EXPECT_EQ(identify("%Q", path("voll.jpg")), "100");
    ASSERT_TRUE(pictureToJpg(p, "", 50));
    EXPECT_EQ(p.kind(), Picture::Kind::Jpeg);
    EXPECT_EQ(getBufType(p.bytes()), "jpg");
    Picture none;
    EXPECT_FALSE(pictureToJpg(none, path("nichts.jpg"), 80));
}

TEST_F(Pictures, BitmapsAndSavingByExtension)
{
    Picture none;
    // An empty picture still gives a 200 by 40 bitmap, while the JPEG conversion refuses it.
    ASSERT_TRUE(pictureToBmp(none, path("leer.xyz")));
    EXPECT_EQ(identify("%m %w %h", path("leer.bmp")), "BMP3 200 40");

    Picture p = gradient();
    ASSERT_TRUE(pictureToJpg(p, "", 90));
    ASSERT_TRUE(pictureToBmp(p, ""));
    EXPECT_EQ(p.kind(), Picture::Kind::Bitmap);
    EXPECT_EQ(p.image().size(), QSize(64, 48));

    EXPECT_TRUE(savePicture(p, path("a.jpeg")));
    EXPECT_EQ(identify("%m %Q", path("a.jpeg")), "JPEG 100");
    EXPECT_TRUE(savePicture(p, path("a.bmp")));
    EXPECT_EQ(identify("%m %w", path("a.bmp")), "BMP3 64");
    // An extension that names no format gets the picture's own one, here the bitmap made above.
    EXPECT_TRUE(savePicture(p, path("a.dat")));
    EXPECT_EQ(getBufType(readFile(path("a.dat"))), "bmp");
    EXPECT_FALSE(savePicture(p, path("fehlt/a.bmp")));
}

}  // namespace
