/*
 * Exercises AssignFieldToField between two in-memory datasets that have the same fields, one
 * acting as the source row and one as the destination row. Each test fills a source field, runs
 * the copy and reads the destination back, as raw stream bytes for BLOBs and through the typed
 * accessors otherwise. The rows are never posted, and within one test they keep their values from
 * step to step, so the order of the steps matters. Expected texts are spelled as bytes to pin the
 * encoding as well as the characters.
 */
#include "engine/base/field_copy.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace data;

// One source row and one destination row, each field kind once.
class FieldCopy : public ::testing::Test {
protected:
    // Append leaves both datasets in insert state, which the copy demands of its destination, and
    // gives each test a row of null fields to start from.
    void SetUp() override
    {
        for (TClientDataSet* ds : {&Source, &Dest}) {
            ds->FieldDefs().Add("Big", ftLargeint);
            ds->FieldDefs().Add("Int", ftInteger);
            ds->FieldDefs().Add("Text", ftString, 20);
            ds->FieldDefs().Add("Wide", ftWideString, 20);
            ds->FieldDefs().Add("Bytes", ftVarBytes, 8);
            ds->FieldDefs().Add("Blob", ftBlob);
            ds->FieldDefs().Add("Memo", ftMemo);
            ds->FieldDefs().Add("WideMemo", ftWideMemo);
            ds->FieldDefs().Add("Picture", ftGraphic);
            ds->CreateDataSet();
            ds->Append();
        }
    }

    TField* S(const char* name) { return Source.FieldByName(name); }
    TField* D(const char* name) { return Dest.FieldByName(name); }

    void SetBlob(TField* field, const std::string& bytes)
    {
        auto out = field->DataSet()->CreateBlobStream(field, bmWrite);
        out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    // Sizes the string from the stream before reading, so zero bytes inside the value count. An
    // empty BLOB gives an empty string without a read.
    std::string Blob(TField* field)
    {
        auto in = field->DataSet()->CreateBlobStream(field, bmRead);
        std::string bytes(static_cast<size_t>(in->Size()), '\0');
        if (!bytes.empty())
            in->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    }

    TClientDataSet Source;
    TClientDataSet Dest;
};

// Builds the header byte by byte in little-endian order: 01 00 is the count 1, 00 01 the type 256,
// then four size bytes. Size 9 gives 09 00 00 00.
std::string GraphicHeader(uint32_t size)
{
    // The list of characters keeps the zero bytes; a plain literal would end at the first one.
    std::string h = {'\x01', '\x00', '\x00', '\x01'};
    for (int i = 0; i < 4; ++i)
        h += static_cast<char>((size >> (8 * i)) & 0xFF);
    return h;
}

TEST_F(FieldCopy, OnlyAGraphicFieldLosesItsPictureHeader)
{
    const std::string data = "\x89PNG-data";
    // The data is 9 bytes long, so the header says 9 and the whole value has 17 bytes. The later
    // case with size 3 still has 9 bytes behind the header, so nothing may be cut.
    const std::string withHeader = GraphicHeader(static_cast<uint32_t>(data.size())) + data;
    struct Case {
        const char* from;
        const char* to;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"Picture", "Blob", withHeader, data},
        {"Picture", "Picture", withHeader, data},
        {"Picture", "Blob", std::string("\x01\x00\x00\x01\x00", 5),
         std::string("\x01\x00\x00\x01\x00", 5)},  // 5 bytes: no header
        {"Picture", "Blob", GraphicHeader(3) + data, GraphicHeader(3) + data},  // size does not fit
        // A BLOB or memo that happens to start with the same bytes is data.
        {"Blob", "Blob", withHeader, withHeader},
        {"Memo", "Blob", withHeader, withHeader},
        {"Blob", "Memo", "plain text", "plain text"},
    };
    // All cases share the same two rows. The 5-byte case writes over the 9 bytes the first case
    // left in Blob, so it also shows that the old content is replaced in full.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        SetBlob(S(c.from), c.bytes);
        engine::AssignFieldToField(*S(c.from), *D(c.to));
        EXPECT_EQ(Blob(D(c.to)), c.expected);
    }
}

TEST_F(FieldCopy, LargeIntegersKeepNullsAndTheirWidth)
{
    // The 7 makes the null check meaningful: the field would be null anyway if the copy did
    // nothing.
    D("Int")->SetAsInteger(7);
    engine::AssignFieldToField(*S("Big"), *D("Int"));  // a null source
    EXPECT_TRUE(D("Int")->IsNull());

    // 5000000000 does not fit in 32 bits; cut to its low 32 bits it would read back as 705032704.
    S("Big")->SetAsLargeInt(5000000000LL);
    engine::AssignFieldToField(*S("Big"), *D("Big"));
    EXPECT_EQ(D("Big")->AsLargeInt(), 5000000000LL);
    S("Big")->SetAsLargeInt(42);
    engine::AssignFieldToField(*S("Big"), *D("Text"));
    EXPECT_EQ(D("Text")->AsString(), "42");

    // Into a large integer from another field: null stays null, and a value
    // beyond 32 bits keeps its value.
    D("Big")->SetAsLargeInt(1);
    // Int has not been set yet in the source row and is therefore still null. This step has to
    // stay ahead of the assignment of -12.
    engine::AssignFieldToField(*S("Int"), *D("Big"));
    EXPECT_TRUE(D("Big")->IsNull());
    S("Int")->SetAsInteger(-12);
    engine::AssignFieldToField(*S("Int"), *D("Big"));
    EXPECT_EQ(D("Big")->AsLargeInt(), -12);
    S("Text")->SetAsString("6000000000");
    engine::AssignFieldToField(*S("Text"), *D("Big"));
    EXPECT_EQ(D("Big")->AsLargeInt(), 6000000000LL);
}

TEST_F(FieldCopy, WideTextsAndBlobs)
{
    // Seven UTF-16 units make 14 bytes, low byte first: the euro sign U+20AC becomes AC 20. The
    // length is passed explicitly because the text is full of zero bytes.
    S("Wide")->SetAsWideString(u"\u00C4rger \u20AC");
    engine::AssignFieldToField(*S("Wide"), *D("Blob"));
    EXPECT_EQ(Blob(D("Blob")), std::string("\xC4\x00r\x00g\x00"
                                           "e\x00r\x00 \x00\xAC\x20",
                                           14));

    SetBlob(S("Blob"), std::string("O\x00k\x00\xFC\x00!", 7));  // an odd byte is left out
    engine::AssignFieldToField(*S("Blob"), *D("Wide"));
    EXPECT_EQ(D("Wide")->AsWideString(), u"Ok\u00FC");

    S("WideMemo")->SetAsWideString(u"Gr\u00FC\u00DFe");
    engine::AssignFieldToField(*S("WideMemo"), *D("Text"));
    EXPECT_EQ(D("Text")->AsString(), "Gr\xC3\xBC\xC3\x9F"
                                     "e");

    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would become part of it.
    SetBlob(S("Memo"), "Stra\xC3\x9F"
                       "e");
    engine::AssignFieldToField(*S("Memo"), *D("WideMemo"));
    EXPECT_EQ(D("WideMemo")->AsWideString(), u"Stra\u00DFe");

    S("Text")->SetAsString("abc");
    engine::AssignFieldToField(*S("Text"), *D("Wide"));
    EXPECT_EQ(D("Wide")->AsWideString(), u"abc");
}

TEST_F(FieldCopy, VarBytesAreCopiedWhenTheyDiffer)
{
    S("Bytes")->SetAsString(std::string("\x00\x01\xFF", 3));
    engine::AssignFieldToField(*S("Bytes"), *D("Bytes"));
    EXPECT_EQ(D("Bytes")->AsString(), std::string("\x00\x01\xFF", 3));
    // Takes the branch for equal values. The check shows that the value survives, not whether a
    // write was skipped.
    engine::AssignFieldToField(*S("Bytes"), *D("Bytes"));  // the same value again
    EXPECT_EQ(D("Bytes")->AsString(), std::string("\x00\x01\xFF", 3));
}

}  // namespace
