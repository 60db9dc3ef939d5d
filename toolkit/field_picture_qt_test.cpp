/*
 * Takes pictures through a BLOB field and back, and checks what happens with content that is no
 * picture or is damaged. Sample images are made in memory, so no image files are needed. The first
 * test reuses one Picture for all its loads, which shows that each load drops what the previous
 * one left.
 */
#include "toolkit/field_picture_qt.h"

#include "platform/db/client_dataset.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

using namespace toolkit;

namespace {

// Encodes into a memory buffer; the size is passed along because image data contains zero bytes.
std::string Encode(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

QImage Sample()
{
    QImage img(8, 4, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    return img;
}

class FieldPicture : public ::testing::Test {
protected:
    data::TClientDataSet ds;
    void SetUp() override
    {
        ds.FieldDefs().Add("Bild", data::ftBlob);
        ds.FieldDefs().Add("Name", data::ftString, 10);
        ds.CreateDataSet();
    }
    // Appends and posts, which leaves the new record current for the reads that follow.
    void Store(const std::string& bytes)
    {
        ds.Append();
        ds.FieldByName("Bild")->SetAsString(bytes);
        ds.Post();
    }
};

}  // namespace

TEST_F(FieldPicture, LoadsPicturesAndLeavesOtherContentAlone)
{
    Store(Encode(Sample(), "JPG"));
    Picture pic;
    EXPECT_EQ(blobToPicture(&ds, "Bild", pic), "jpg");
    EXPECT_EQ(pic.kind(), Picture::Kind::Jpeg);
    // JPEG is lossy, so only the size is compared here and not the colours.
    EXPECT_EQ(pic.image().size(), QSize(8, 4));

    ds.Edit();
    ds.FieldByName("Bild")->SetAsString(std::string("%PDF-1.4 rest"));
    ds.Post();
    EXPECT_EQ(blobToPicture(&ds, "Bild", pic), "pdf");
    EXPECT_FALSE(pic.hasGraphic());

    // A metafile keeps its bytes without an image.
    const std::string wmf("\xD7\xCD\xC6\x9A\x00\x00\x01\x02", 8);
    ds.Edit();
    ds.FieldByName("Bild")->SetAsString(wmf);
    ds.Post();
    EXPECT_EQ(blobToPicture(&ds, "Bild", pic), "wmf");
    EXPECT_TRUE(pic.hasGraphic());
    EXPECT_TRUE(pic.image().isNull());
    EXPECT_EQ(pic.save(), wmf);

    // Damaged bitmap bytes give an empty picture, not an error.
    ds.Edit();
    // The type comes from the leading "BM" alone, so it is still reported as "bmp" although
    // loading the rest fails.
    ds.FieldByName("Bild")->SetAsString("BM garbage");
    ds.Post();
    EXPECT_EQ(blobToPicture(&ds, "Bild", pic), "bmp");
    EXPECT_FALSE(pic.hasGraphic());
    EXPECT_EQ(blobToPicture(&ds, "Name", pic), "");
}

TEST_F(FieldPicture, StoresPicturesAndClearsForAnEmptyOne)
{
    Picture pic;
    pic.setImage(Sample());
    EXPECT_TRUE(pictureToBlob(pic, &ds, "Bild")) << "editadd appends on an empty table";
    ds.Post();
    Picture back;
    EXPECT_EQ(blobToPicture(&ds, "Bild", back), "bmp");
    EXPECT_EQ(back.image().size(), QSize(8, 4));
    // The image was stored as a bitmap, which is lossless, so the exact colour must come back.
    EXPECT_EQ(back.image().pixelColor(0, 0), QColor(200, 30, 30));

    // An empty picture clears the field of the record posted above; the field ends up null, not
    // zero bytes long.
    EXPECT_TRUE(pictureToBlob(Picture(), &ds, "Bild"));
    ds.Post();
    EXPECT_TRUE(ds.FieldByName("Bild")->IsNull());
    EXPECT_FALSE(pictureToBlob(pic, &ds, "Name")) << "no BLOB field";
    ds.SetReadOnly(true);
    EXPECT_FALSE(pictureToBlob(pic, &ds, "Bild"));
}
