/*
 * Copies one dataset field's value into another, choosing the conversion from the two field types.
 * AssignFieldToField tests the pairs in a fixed order and returns at the first match; pairs with
 * no special handling end in the field's own Assign. Blob data travels through streams obtained
 * from each field's dataset, and wide text stored in a blob is UTF-16 with the low byte first.
 */
#include "engine/base/field_copy.h"

#include "platform/db/dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace engine {

namespace {

// The dataset creates the stream, so a field without one cannot take part in a blob copy and
// raises EDatabaseError; the caller owns the result.
std::unique_ptr<rtl::TStream> BlobStream(data::TField& field, data::TBlobStreamMode mode)
{
    if (field.DataSet() == nullptr)
        throw rtl::EDatabaseError("Field '" + field.FieldName() + "' has no dataset");
    return field.DataSet()->CreateBlobStream(&field, mode);
}

std::string ReadAll(rtl::TStream& stream)
{
    stream.SetPosition(0);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    if (!bytes.empty())
        stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

uint32_t LoadLE32(const uint8_t* p)
{
    // Widening each byte before the shift keeps a top byte of 128 or more out of a sign bit. Bytes
    // 10 01 00 00 (hex) give 272.
    return uint32_t {p[0]} | uint32_t {p[1]} << 8 | uint32_t {p[2]} << 16 | uint32_t {p[3]} << 24;
}

// The picture header a graphic field's data starts with: a 16-bit count of
// 1, a 16-bit type of 256 and a 32-bit size of the data after the header.
constexpr int64_t GraphicHeaderSize = 8;

bool StartsWithGraphicHeader(rtl::TStream& stream)
{
    int64_t size = stream.Size();
    if (size < GraphicHeaderSize)
        return false;
    uint8_t header[GraphicHeaderSize];
    stream.SetPosition(0);
    stream.ReadBuffer(header, GraphicHeaderSize);
    stream.SetPosition(0);
    // The type 256 is stored as bytes 0, 1. In a 108-byte stream the size field must be 100, or
    // the data counts as having no header.
    return header[0] == 1 && header[1] == 0 && header[2] == 0 && header[3] == 1 &&
           LoadLE32(header + 4) == static_cast<uint64_t>(size - GraphicHeaderSize);
}

void CopyBlob(data::TField& source, data::TField& dest)
{
    auto in = BlobStream(source, data::bmRead);
    // Only a graphic field carries the header; a BLOB or memo that happens
    // to start with the same bytes is copied whole.
    int64_t start = source.DataType() == data::ftGraphic && StartsWithGraphicHeader(*in) ? GraphicHeaderSize : 0;
    int64_t count = in->Size() - start;
    in->SetPosition(start);
    // Opened even when count is 0; only the transfer is skipped then.
    auto out = BlobStream(dest, data::bmWrite);
    if (count > 0)
        out->CopyFrom(*in, count);
}

void WideTextToBlob(data::TField& source, data::TField& dest)
{
    std::u16string text = source.AsWideString();
    auto out = BlobStream(dest, data::bmWrite);
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first: the unit 0x20AC is written as AC 20, and a surrogate pair as two such
        // units.
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    if (!bytes.empty())
        out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void BlobToWideText(data::TField& source, data::TField& dest)
{
    std::string bytes;
    {
        // The inner block releases the read stream before dest is set.
        auto in = BlobStream(source, data::bmRead);
        bytes = ReadAll(*in);
    }
    // The division rounds down, so five bytes yield two units and the last byte is not used.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    dest.SetAsWideString(text);
}

}  // namespace

// Order matters here: tests on the source type come first, so the later blob and ftLargeint
// branches never see an ftVarBytes, ftLargeint or ftWideMemo source.
void AssignFieldToField(data::TField& source, data::TField& dest)
{
    const data::TFieldType from = source.DataType();
    const data::TFieldType to = dest.DataType();
    if (from == data::ftVarBytes) {
        rtl::Variant value = source.Value();
        // An equal value is not written again, so SetValue runs only on a real change.
        if (!rtl::VarSameValue(dest.Value(), value))
            dest.SetValue(value);
        return;
    }
    if (from == data::ftLargeint) {
        if (source.IsNull())
            dest.Clear();
        else if (to == data::ftLargeint)
            dest.SetAsLargeInt(source.AsLargeInt());
        else
            dest.Assign(source);
        return;
    }
    if (from == data::ftWideMemo) {
        dest.SetAsWideString(source.AsWideString());
        return;
    }
    if (source.IsBlob() && dest.IsBlob()) {
        // The source bytes are read as UTF-8 here, unlike the UTF-16 bytes BlobToWideText expects.
        if (to == data::ftWideMemo)
            dest.SetAsWideString(rtl::Utf8ToUtf16(source.AsString()));
        else
            CopyBlob(source, dest);
        return;
    }
    if (from == data::ftWideString && dest.IsBlob()) {
        WideTextToBlob(source, dest);
        return;
    }
    if (to == data::ftWideString && source.IsBlob()) {
        BlobToWideText(source, dest);
        return;
    }
    if (to == data::ftLargeint) {
        // A null stays null, and values beyond 32 bits keep their value.
        if (source.IsNull())
            dest.Clear();
        else
            dest.SetAsLargeInt(source.AsLargeInt());
        return;
    }
    dest.Assign(source);
}

}  // namespace engine
