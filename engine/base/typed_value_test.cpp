/*
 * Checks which type and size a write leaves in a TDIZVariant, who owns its bytes, and how values
 * are copied, cast, streamed and exchanged with rtl::Variant. The tests tell three kinds of
 * storage apart by pData(), IsDataLinked() and the memory manager's total: up to eight bytes
 * inside the value, a larger block of its own, or a borrowed pointer. Saved() returns the stream
 * form, which also serves as a full picture of a value when two are compared; Load() goes the
 * other way and can stop short. Raised() hands back the exception so that its code and message can
 * be checked.
 */
#include "engine/base/typed_value.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;

// Returns a copy of the exception that f throws. If f returns normally, the test is marked as
// failed but goes on, with a placeholder of code 0, so the caller's comparison fails as well.
EDIZException Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e;
    }
    ADD_FAILURE() << "no EDIZException raised";
    return EDIZException(0, "none");
}

class TypedValue : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // The variants of a test body are gone by now, so a total other than 0 means a block was
        // not given back. The manager has to be read before it is freed.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

std::vector<uint8_t> Saved(const TDIZVariant& v)
{
    rtl::TMemoryStream stream;
    v.SaveToStream(stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    // ReadBuffer reads from the current position, which saving left at the end.
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Loads v from the first count bytes only. A count below bytes.size() imitates a stream that ends
// early; the caller must not pass more than the vector holds.
void Load(TDIZVariant& v, const std::vector<uint8_t>& bytes, size_t count)
{
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(count));
    stream.SetPosition(0);
    v.LoadFromStream(stream);
}

TEST_F(TypedValue, NewValuesAreNullAndEmptyStringsStayNull)
{
    TDIZVariant v;
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), bftUnknown);
    // -1 means that there is no text to measure, for a null as well as for a value that is not a
    // string. It keeps such values apart from a length of 0.
    EXPECT_EQ(v.StrLen(), -1);
    EXPECT_EQ(v.AsAnsiString(), "");
    EXPECT_EQ(v.AsWideString(), u"");
    // Reading a null as text gives an empty string, but reading it as a number or a date raises
    // 30016, since no number could stand for null.
    EDIZException e = Raised([&] { v.AsInteger(); });
    EXPECT_EQ(e.Message(), "Value is Null - Native error: 30016");
    EXPECT_EQ(Raised([&] { v.AsTDateTime(); }).NativeError, 30016);

    v.SetAsAnsiString("");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.StrLen(), -1);
    TDIZVariant w;
    w.SetAsWideString(u"");
    EXPECT_TRUE(w.IsNull());
    EXPECT_EQ(w.StrLen(), -1);
}

TEST_F(TypedValue, StringsKeepTheirTerminator)
{
    TDIZVariant narrow;
    narrow.SetAsAnsiString("abc");
    EXPECT_EQ(narrow.DataType(), bftVarchar);
    // DataSize counts the terminator and StrLen does not: three characters and a zero byte make 4.
    EXPECT_EQ(narrow.DataSize(), 4);
    EXPECT_EQ(narrow.StrLen(), 3);
    EXPECT_EQ(narrow.pData()[3], 0);
    EXPECT_EQ(narrow.AsAnsiString(), "abc");

    TDIZVariant wide;
    wide.SetAsWideString(u"abc");
    EXPECT_EQ(wide.DataType(), bftWideVarchar);
    // Wide text takes two bytes per unit, so three characters and the terminator are 4 * 2 = 8
    // bytes, while StrLen still counts units.
    EXPECT_EQ(wide.DataSize(), 8);
    EXPECT_EQ(wide.StrLen(), 3);
    EXPECT_EQ(wide.AsWideString(), u"abc");

    TDIZVariant utf8;
    // The literal is split because a hex escape takes as many hex digits as follow, and the e
    // would become part of \x9F. The length is 2 + 2 + 2 + 1 = 7 bytes for five characters.
    utf8.SetAsAnsiString("Gr\xC3\xBC\xC3\x9F"
                         "e");  // sizes count bytes
    EXPECT_EQ(utf8.StrLen(), 7);
    // Text after an embedded zero is not part of a record-buffer string.
    utf8.SetAsAnsiString(std::string_view("ab\0cd", 5));
    EXPECT_EQ(utf8.AsAnsiString(), "ab");

    // A text as long as the one held is written into the held block, also
    // over a null; one of another length, an empty one (a null) or a
    // borrowed block are not written into.
    TDIZVariant text;
    text.SetAsAnsiString("abc");
    const uint8_t* block = text.pData();
    text.SetNull();
    // The text is cut at its embedded zero before lengths are compared. Eight bytes come in, but
    // xyz needs 4 with its terminator, exactly what abc held, so the address stays the same.
    text.SetAsAnsiString(std::string_view("xyz\0tail", 8));
    EXPECT_EQ(text.pData(), block);
    EXPECT_FALSE(text.IsNull());
    EXPECT_EQ(text.AsAnsiString(), "xyz");
    EXPECT_EQ(text.DataSize(), 4);
    text.SetAsAnsiString("longer");
    EXPECT_EQ(text.AsAnsiString(), "longer");
    EXPECT_EQ(text.DataSize(), 7);
    text.SetAsAnsiString("");
    EXPECT_TRUE(text.IsNull());
    text.SetAsAnsiString("abcdef");
    TDIZVariant borrowed;
    borrowed.Assign(text, false);
    // Has the same length as the borrowed text on purpose: without the check for a link, the write
    // would go straight into the bytes of text.
    borrowed.SetAsAnsiString("uvwxyz");
    EXPECT_EQ(text.AsAnsiString(), "abcdef");
    EXPECT_EQ(borrowed.AsAnsiString(), "uvwxyz");
}

TEST_F(TypedValue, TypedWritesReuseTheBufferOfTheSameType)
{
    TDIZVariant v;
    v.SetAsInteger(42);
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.DataSize(), 4);
    // The address is kept to prove reuse: setting null only marks the value, so the next integer
    // lands in the same four bytes.
    const uint8_t* buffer = v.pData();
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.DataSize(), 4);
    v.SetAsInteger(7);
    EXPECT_EQ(v.pData(), buffer);
    EXPECT_FALSE(v.IsNull());
    EXPECT_EQ(v.AsInteger(), 7);

    // One row per setter: how to write, how to confirm the value, and the type and size that a new
    // value must have afterwards. The size column is also compared with GetDataTypeValueSize, so
    // that table and the setters cannot drift apart.
    struct Case {
        std::function<void(TDIZVariant&)> write;
        std::function<bool(const TDIZVariant&)> readsBack;
        TDIZBaseFieldType type;
        int32_t size;
    } cases[] = {
        {[](TDIZVariant& x) { x.SetAsShortint(-5); }, [](const TDIZVariant& x) { return x.AsShortint() == -5; },
         bftSignedInt8, 1},
        {[](TDIZVariant& x) { x.SetAsSmallint(-300); }, [](const TDIZVariant& x) { return x.AsSmallint() == -300; },
         bftSignedInt16, 2},
        {[](TDIZVariant& x) { x.SetAsInt64(INT64_MIN); }, [](const TDIZVariant& x) { return x.AsInt64() == INT64_MIN; },
         bftSignedInt64, 8},
        {[](TDIZVariant& x) { x.SetAsByte(250); }, [](const TDIZVariant& x) { return x.AsByte() == 250; },
         bftUnsignedInt8, 1},
        {[](TDIZVariant& x) { x.SetAsWord(65535); }, [](const TDIZVariant& x) { return x.AsWord() == 65535; },
         bftUnsignedInt16, 2},
        {[](TDIZVariant& x) { x.SetAsCardinal(4000000000u); },
         [](const TDIZVariant& x) { return x.AsLongWord() == 4000000000u; }, bftUnsignedInt32, 4},
        {[](TDIZVariant& x) { x.SetAsSingle(1.5f); }, [](const TDIZVariant& x) { return x.AsSingle() == 1.5f; },
         bftSingle, 4},
        {[](TDIZVariant& x) { x.SetAsDouble(-2.25); }, [](const TDIZVariant& x) { return x.AsDouble() == -2.25; },
         bftDouble, 8},
        {[](TDIZVariant& x) { x.SetAsExtended(1.0L / 3); },
         [](const TDIZVariant& x) { return x.AsExtended() == 1.0L / 3; }, bftExtended, 10},
        {[](TDIZVariant& x) { x.SetAsCurrency(12.5); }, [](const TDIZVariant& x) { return x.AsCurrency() == 12.5; },
         bftCurrency, 8},
        {[](TDIZVariant& x) { x.SetAsDIZDate(734318); }, [](const TDIZVariant& x) { return x.AsTDate() == 40724.0; },
         bftDate, 4},
        {[](TDIZVariant& x) { x.SetAsTTime(0.75); }, [](const TDIZVariant& x) { return x.AsDIZTime() == 64800000; },
         bftTime, 4},
        {[](TDIZVariant& x) { x.SetAsTDateTime(40724.5); },
         [](const TDIZVariant& x) {
             // The same moment in both forms: TDateTime 40724.5 is day 734318, an offset of
             // 693594, and half a day is 43200000 ms.
             return x.AsDIZDateTime() == TDIZDateTime {734318, 43200000} && x.AsTDateTime() == 40724.5;
         },
         bftDateTime, 8},
        {[](TDIZVariant& x) { x.SetAsBoolean(true); },
         [](const TDIZVariant& x) { return x.AsLogical() && x.pData()[0] == 0xFF && x.pData()[1] == 0xFF; }, bftLogical,
         2},
    };
    for (const Case& c : cases) {
        TDIZVariant x;
        c.write(x);
        EXPECT_EQ(x.DataType(), c.type);
        EXPECT_EQ(x.DataSize(), c.size);
        EXPECT_EQ(x.DataSize(), GetDataTypeValueSize(c.type, 0));
        EXPECT_TRUE(c.readsBack(x)) << BaseFieldTypeToSQLName(c.type);
        EXPECT_EQ(x.StrLen(), -1);
    }

    // The date-time carries a time within half a millisecond of midnight
    // into the next day.
    TDIZVariant late;
    // 0.2 ms before midnight is 86399999.8 ms, which rounds to 86400000. Without the carry the
    // time would lie outside the day; with it, the result is midnight of day 734319.
    late.SetAsTDateTime(40724.0 + (86400000.0 - 0.2) / 86400000.0);
    EXPECT_EQ(late.AsDIZDateTime(), (TDIZDateTime {734319, 0}));
}

TEST_F(TypedValue, AssignCopiesOrBorrowsAndSetDataToo)
{
    TDIZVariant source;
    source.SetAsAnsiString("hello");
    TDIZVariant copy, link;
    copy.Assign(source, true);
    // With false as second argument only the pointer is taken, so source must outlive link and
    // keep its bytes in place.
    link.Assign(source, false);
    EXPECT_NE(copy.pData(), source.pData());
    EXPECT_FALSE(copy.IsDataLinked());
    EXPECT_EQ(link.pData(), source.pData());
    EXPECT_TRUE(link.IsDataLinked());
    EXPECT_EQ(copy.AsAnsiString(), "hello");
    EXPECT_EQ(link.AsAnsiString(), "hello");
    link.Clear();  // never frees the borrowed buffer
    EXPECT_EQ(source.AsAnsiString(), "hello");

    TDIZVariant nullSource;
    nullSource.SetAsInteger(1);
    nullSource.SetNull();  // keeps its buffer
    TDIZVariant fromNull;
    fromNull.Assign(nullSource, true);
    EXPECT_TRUE(fromNull.IsNull());
    // A copied null brings the type along but no storage, even though the source still holds its
    // own.
    EXPECT_EQ(fromNull.pData(), nullptr);
    EXPECT_EQ(fromNull.DataType(), bftSignedInt32);

    uint8_t record[4] = {5, 0, 0, 0};
    TDIZVariant v;
    v.SetData(record, 4, bftSignedInt32, false);
    EXPECT_TRUE(v.IsDataLinked());
    EXPECT_EQ(v.AsInteger(), 5);
    record[0] = 6;  // borrowed: the value sees the record change
    EXPECT_EQ(v.AsInteger(), 6);
    // The setter converts to the held type but stores the result in storage of its own, which
    // leaves the record at 6.
    v.SetAsInteger(9);  // a write drops the link
    EXPECT_FALSE(v.IsDataLinked());
    EXPECT_EQ(record[0], 6);
    const uint8_t* own = v.pData();
    v.SetData(record, 4, bftSignedInt32, true);  // same size: the own buffer is reused
    EXPECT_EQ(v.pData(), own);
    EXPECT_EQ(v.AsInteger(), 6);

    // A copy of the same size goes into the own buffer and takes the
    // source's type; a borrowed buffer is never written through.
    TDIZVariant number;
    // A single is four bytes like the integer held in v, so only the type changes and the address
    // can stay. The test would prove nothing with a value of another size.
    number.SetAsSingle(2.5f);
    v.Assign(number, true);
    EXPECT_EQ(v.pData(), own);
    EXPECT_EQ(v.DataType(), number.DataType());
    EXPECT_FLOAT_EQ(static_cast<float>(v.AsDouble()), 2.5f);
    TDIZVariant borrowed;
    borrowed.SetData(record, 4, bftSignedInt32, false);
    borrowed.Assign(number, true);
    EXPECT_FALSE(borrowed.IsDataLinked());
    EXPECT_NE(borrowed.pData(), record);
    EXPECT_EQ(record[0], 6);
    // A null replaces the copied number, although the source still has the bytes of its former 1.
    borrowed.Assign(nullSource, true);
    EXPECT_TRUE(borrowed.IsNull());
}

// Values of up to eight bytes live in the value itself: numbers and short
// texts allocate nothing, and a value that grows past that, shrinks again
// or is cast keeps its bytes and gives every block back.
TEST_F(TypedValue, SmallValuesNeedNoBlockAndLargerOnesMoveOut)
{
    TDIZVariant v;
    v.SetAsInteger(42);
    EXPECT_EQ(v.AsInteger(), 42);
    v.Clear();
    v.SetAsDouble(-2.5);
    TDIZVariant copy;
    copy.Assign(v, true);
    TDIZVariant shortText;
    // SetData takes the size with the terminator, here 5 + 1 = 6 bytes, which is within the eight
    // that fit into the value.
    shortText.SetData("Kunde", 6, bftVarchar, true);
    EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
    EXPECT_EQ(copy.AsDouble(), -2.5);
    EXPECT_NE(copy.pData(), v.pData());

    const std::string longText = "Rechnung Nummer 4711 vom Dezember";
    // This address lies inside v itself. Once a longer value moves out to a block, pData() has to
    // differ from it.
    const uint8_t* number = v.pData();
    // c_str() supplies the terminator that the + 1 counts: 33 characters and a zero byte make 34
    // bytes, too many for inline storage.
    v.SetData(longText.c_str(), int32_t(longText.size()) + 1, bftVarchar, true);
    EXPECT_GT(EngineMemoryManager->TotalMemAllocated(), 0);
    EXPECT_NE(v.pData(), number);
    EXPECT_EQ(v.AsAnsiString(), longText);
    copy.Assign(v, true);
    EXPECT_EQ(copy.AsAnsiString(), longText);
    v.Clear();
    v.SetAsInteger(7);
    EXPECT_EQ(v.AsInteger(), 7);
    copy.Assign(v, true);
    EXPECT_EQ(copy.AsInteger(), 7);
    // Both v and copy held a block for the long text. Clearing v and copying a small value over
    // copy must each have returned one.
    EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);

    // A borrowed small value stays the lender's; a copy of it is its own.
    TDIZVariant link;
    link.Assign(shortText, false);
    EXPECT_EQ(link.pData(), shortText.pData());
    // The new text has the same size, so it overwrites the inline bytes of shortText and the link
    // shows it. A link to a small value points into the lender object itself, which therefore must
    // not go away first.
    shortText.SetData("Firma", 6, bftVarchar, true);
    EXPECT_EQ(link.AsAnsiString(), "Firma");
    link.Clear();
    EXPECT_EQ(shortText.AsAnsiString(), "Firma");

    // Casts take the value out of its inline bytes and back.
    TDIZVariant text;
    // A CLOB is stored without terminator. The cast to VARCHAR adds one, giving 5 bytes; the later
    // casts need 4 and then 8, so all steps stay inline while the source bytes are being replaced.
    text.SetData("1234", 4, bftClob, true);
    text.Cast(bftVarchar);
    EXPECT_EQ(text.DataSize(), 5);
    EXPECT_EQ(text.AsAnsiString(), "1234");
    text.Cast(bftSignedInt32);
    EXPECT_EQ(text.AsInteger(), 1234);
    text.Cast(bftDouble);
    EXPECT_EQ(text.AsDouble(), 1234.0);
}

// Every kind of value (null, numbers and short texts held in the value,
// longer texts and BLOBs in a block of their own, the edge of eight bytes
// on either side) replaced by every other kind: by a copy, by its setter
// (which converts to the type the value has), through a stream, and in a
// value that borrowed another's bytes.  The bytes held before never show
// through, the source and a lender keep their values, and no block is
// lost or freed twice.
TEST_F(TypedValue, EveryKindOfValueReplacesEveryOtherKind)
{
    // The zero in the middle would cut the data to one byte if a BLOB were ever handled as text.
    const std::vector<uint8_t> smallBlob = {1, 0, 2};
    const std::vector<uint8_t> largeBlob(40, 0xA5);
    const std::vector<std::function<void(TDIZVariant&)>> kinds = {
        [](TDIZVariant& v) { v.Clear(); },
        [](TDIZVariant& v) { v.SetAsInteger(42); },
        [](TDIZVariant& v) { v.SetAsInt64(-5000000000LL); },
        [](TDIZVariant& v) { v.SetAsDouble(2.5); },
        [](TDIZVariant& v) { v.SetAsBoolean(true); },
        [](TDIZVariant& v) { v.SetAsAnsiString("Kunde"); },
        [](TDIZVariant& v) { v.SetAsAnsiString("1234567"); },  // 8 bytes with its end
        [](TDIZVariant& v) { v.SetAsAnsiString("12345678"); },  // 9
        [](TDIZVariant& v) { v.SetAsAnsiString("Rechnung Nummer 4711 vom Dezember"); },
        [](TDIZVariant& v) { v.SetAsWideString(u"Abc"); },
        [&](TDIZVariant& v) { v.SetData(smallBlob.data(), int32_t(smallBlob.size()), bftBlob, true); },
        [&](TDIZVariant& v) { v.SetData(largeBlob.data(), int32_t(largeBlob.size()), bftBlob, true); },
    };
    // What a value shows, or the error that refused the change.
    auto shown = [](const std::function<void()>& change, const TDIZVariant& v) {
        try {
            change();
        } catch (const EDIZException& e) {
            // An error is encoded as 0xEE and the low two bytes of its code, so 30052 (0x7564)
            // gives EE 64 75. Saved forms begin with a type number, and the load already refuses
            // 26, so the two cannot be confused.
            return std::vector<uint8_t> {0xEE, uint8_t(e.NativeError), uint8_t(e.NativeError >> 8)};
        }
        return Saved(v);
    };
    // The expected stream form and the type of each kind, taken from new values that held nothing
    // before. The loops below measure every replacement against these.
    std::vector<std::vector<uint8_t>> want;
    std::vector<TDIZBaseFieldType> typeOf;
    for (const auto& set : kinds) {
        TDIZVariant v;
        set(v);
        want.push_back(Saved(v));
        typeOf.push_back(v.DataType());
    }
    for (size_t a = 0; a < kinds.size(); ++a) {
        for (size_t b = 0; b < kinds.size(); ++b) {
            SCOPED_TRACE("kind " + std::to_string(a) + " replaced by kind " + std::to_string(b));
            TDIZVariant source;
            kinds[b](source);
            // A setter converts to the type held: as into a null of it.
            TDIZVariant fresh(typeOf[a]);
            // What writing kind b gives when the value has the type of kind a, but no old bytes.
            // With a = integer and b = 2.5 that is the integer 2; with b = Kunde it is error
            // 30051. Kinds set through SetData bring their own type instead.
            const std::vector<uint8_t> setOver = shown([&] { kinds[b](fresh); }, fresh);
            {
                TDIZVariant v;
                kinds[a](v);
                v.Assign(source, true);
                EXPECT_EQ(Saved(v), want[b]);
                // Clear drops the type, so the next write stores kind a unconverted. If v still
                // pointed into source, its saved form would now change.
                source.Clear();
                kinds[a](source);  // the copy is its own
                EXPECT_EQ(Saved(v), want[b]);
                // Old bytes must not be released before they are copied when source and target are
                // the same value.
                v.Assign(v, true);
                EXPECT_EQ(Saved(v), want[b]) << "assigned to itself";
                source.Clear();
                // Puts kind b back, because the borrowing block below copies from source again.
                kinds[b](source);
            }
            {
                TDIZVariant v;
                kinds[a](v);
                EXPECT_EQ(shown([&] { kinds[b](v); }, v), setOver) << "set over";
            }
            {
                TDIZVariant v;
                kinds[a](v);
                // The value still holds kind a, so the load has to release or reuse that storage
                // and take over the type from the stream.
                Load(v, want[b], want[b].size());
                EXPECT_EQ(Saved(v), want[b]) << "read from a stream";
            }
            {
                // A value that borrowed the lender's bytes and is then
                // given others leaves the lender as it was.
                TDIZVariant lender, borrower;
                kinds[a](lender);
                // The borrower takes the lender's type with its bytes, which is why the setter
                // case further down can expect setOver.
                borrower.Assign(lender, false);
                EXPECT_EQ(Saved(borrower), want[a]);
                borrower.Assign(source, true);
                EXPECT_EQ(Saved(borrower), want[b]);
                EXPECT_EQ(Saved(lender), want[a]) << "copied over";
                // The copy above ended the first link, so it is made again to test the setter on
                // borrowed bytes.
                borrower.Assign(lender, false);
                EXPECT_EQ(shown([&] { kinds[b](borrower); }, borrower), setOver) << "set over";
                EXPECT_EQ(Saved(lender), want[a]) << "set over";
            }
        }
    }
}

TEST_F(TypedValue, CopyDataToAddressChecksTheRoom)
{
    TDIZVariant v;
    uint8_t out[8] = {};
    // A null has nothing to copy, so the result is false and out is not touched.
    EXPECT_FALSE(v.CopyDataToAddress(out, -1));
    v.SetAsInt64(0x0102030405060708);
    // The room is checked before the first byte is written: eight bytes do not fit into 7, and out
    // stays all zero.
    EXPECT_EQ(Raised([&] { v.CopyDataToAddress(out, 7); }).Message(), "Buffer size exceeded - Native error: 20056");
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(v.CopyDataToAddress(out, 8));
    // The bytes are copied as they lie in memory, lowest first, so 08 comes at the front and 01 at
    // the end.
    EXPECT_EQ(out[0], 0x08);
    EXPECT_EQ(out[7], 0x01);
    TDIZVariant empty;
    // One byte that is only the terminator is an empty text. It reports false, as a null does.
    empty.SetData("", 1, bftVarchar, true);
    EXPECT_FALSE(empty.CopyDataToAddress(out, -1));
}

TEST_F(TypedValue, StreamFormMatchesItsLayout)
{
    TDIZVariant nullInt(bftSignedInt32);
    // A null is just the type and the flag 0xFF; neither size nor data follows.
    EXPECT_EQ(Saved(nullInt), (std::vector<uint8_t> {0x07, 0xFF}));
    TDIZVariant five;
    five.SetAsInteger(5);
    // Type 07, flag 00, the size 4 as four bytes with the lowest first, then the integer in the
    // same order.
    EXPECT_EQ(Saved(five), (std::vector<uint8_t> {0x07, 0x00, 0x04, 0, 0, 0, 0x05, 0, 0, 0}));
    TDIZVariant text;
    text.SetAsAnsiString("ab");
    // The size is 3 because the terminator is stored with the text.
    EXPECT_EQ(Saved(text), (std::vector<uint8_t> {0x03, 0x00, 0x03, 0, 0, 0, 'a', 'b', 0}));

    // Round trips of every kind of layout.
    std::vector<std::function<void(TDIZVariant&)>> writers = {
        [](TDIZVariant& x) { x.SetAsWideString(u"\u00C4rger"); },
        [](TDIZVariant& x) { x.SetAsTDateTime(40724.25); },
        [](TDIZVariant& x) { x.SetAsExtended(-1e300L); },
        [](TDIZVariant& x) { x.SetData("\x01\x00\x02", 3, bftBlob, true); },
        [](TDIZVariant& x) { x.SetData("memo", 4, bftClob, true); },
        [](TDIZVariant& x) { x.SetAsBoolean(false); },
    };
    for (auto& write : writers) {
        TDIZVariant original;
        write(original);
        std::vector<uint8_t> bytes = Saved(original);
        TDIZVariant loaded;
        Load(loaded, bytes, bytes.size());
        EXPECT_EQ(loaded.DataType(), original.DataType());
        // Stops the test on a difference, since the comparison below reads original.DataSize()
        // bytes from both values.
        ASSERT_EQ(loaded.DataSize(), original.DataSize());
        EXPECT_EQ(std::memcmp(loaded.pData(), original.pData(), static_cast<size_t>(original.DataSize())), 0);
        EXPECT_FALSE(loaded.IsDataLinked());
    }

    // Any non-zero null flag reads as null; the type stays.
    TDIZVariant loaded;
    Load(loaded, {0x0D, 0x01}, 2);
    EXPECT_TRUE(loaded.IsNull());
    EXPECT_EQ(loaded.DataType(), bftDouble);

    // A value without data is written as null, so it can be read back.
    TDIZVariant noData;
    // The load refuses a size of 0 with 30286, so a form with an empty data part could be saved
    // but not read back.
    noData.SetData(nullptr, 0, bftVarchar, false);
    EXPECT_EQ(Saved(noData), (std::vector<uint8_t> {0x03, 0xFF}));
    uint8_t byte = 1;
    TDIZVariant zeroSize;
    zeroSize.SetData(&byte, 0, bftBlob, false);
    EXPECT_EQ(Saved(zeroSize), (std::vector<uint8_t> {0x12, 0xFF}));
}

TEST_F(TypedValue, ShortAndDamagedStreamsRaiseThePieceCode)
{
    TDIZVariant five;
    five.SetAsInteger(5);
    std::vector<uint8_t> bytes = Saved(five);
    // Walks through every cut of the ten bytes: none gives 10183, one gives 10184, two to five
    // fall inside the size and give 10185, six to nine inside the data and give 10186.
    for (size_t k = 0; k < bytes.size(); ++k) {
        int expected = k < 1 ? 10183 : k < 2 ? 10184 : k < 6 ? 10185 : 10186;
        TDIZVariant v;
        // A text in place beforehand shows that the old value does not survive a failed load.
        v.SetAsAnsiString("old");
        EXPECT_EQ(Raised([&] { Load(v, bytes, k); }).NativeError, expected) << k;
        EXPECT_TRUE(v.IsNull()) << k;
    }
    // The sizes are stored lowest byte first: FF FF FF 7F is 2147483647, with one byte behind it,
    // and FB FF FF FF is -5. The negative one has four data bytes after it, so it can only be
    // refused for its size.
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
        int code;
    } damaged[] = {
        {"unknown type", {26, 0xFF}, 10183},
        {"size far beyond the stream", {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}, 10186},
        {"zero size", {0x07, 0x00, 0, 0, 0, 0}, 30286},
        {"negative size", {0x07, 0x00, 0xFB, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 30286},
    };
    for (const Damage& d : damaged) {
        TDIZVariant v;
        EXPECT_EQ(Raised([&] { Load(v, d.bytes, d.bytes.size()); }).NativeError, d.code) << d.what;
        EXPECT_TRUE(v.IsNull()) << d.what;
    }
}

/// A stream that takes at most `limit` bytes.
class ShortStream : public rtl::TMemoryStream {
public:
    explicit ShortStream(int64_t limit) : FLimit(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // Held at 0 or above, so a full stream accepts nothing instead of passing on a negative
        // count.
        int64_t room = std::max<int64_t>(0, FLimit - Position());
        return rtl::TMemoryStream::Write(buffer, std::min(count, room));
    }

private:
    int64_t FLimit;
};

TEST_F(TypedValue, EachPieceIsWrittenWithItsOwnCode)
{
    TDIZVariant v;
    v.SetAsInteger(5);
    // The saved integer has ten bytes, so each limit from 0 to 9 cuts it somewhere. A limit of 10
    // would let the save succeed, and Raised() would report a failure.
    for (int64_t limit = 0; limit < 10; ++limit) {
        int expected = limit < 1 ? 10179 : limit < 2 ? 10180 : limit < 6 ? 10181 : 10182;
        ShortStream stream(limit);
        EXPECT_EQ(Raised([&] { v.SaveToStream(stream); }).NativeError, expected) << limit;
    }
}

TEST_F(TypedValue, WideStringsReduceToNarrowWhenTheTextSurvives)
{
    TDIZVariant latin;
    // The euro sign lies outside Latin-1 but has a UTF-8 form, so the text still survives the way
    // to narrow storage.
    latin.SetAsWideString(u"Gr\u00FC\u00DFe \u20AC");
    latin.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(latin.DataType(), bftVarchar);
    EXPECT_EQ(latin.AsAnsiString(), "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC");

    TDIZVariant broken;
    // 0xD800 is the first half of a surrogate pair and has no partner here, so it has no valid
    // UTF-8 form. The value has to stay wide instead of losing the character.
    const char16_t lone[] = {u'a', char16_t(0xD800), 0};
    broken.SetAsWideString(lone);
    broken.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(broken.DataType(), bftWideVarchar);

    TDIZVariant number;
    number.SetAsInteger(3);
    // A value that is not wide text is left alone, without an error.
    number.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(number.DataType(), bftSignedInt32);
}

TEST_F(TypedValue, CastAndTypeChanges)
{
    TDIZVariant v(bftSignedInt32);
    v.SetDataType(bftDouble);  // a null value only changes its type
    EXPECT_EQ(v.DataType(), bftDouble);
    EXPECT_TRUE(v.IsNull());

    TDIZVariant memo;
    memo.SetData("text", 4, bftClob, true);
    memo.Cast(bftVarchar);
    EXPECT_EQ(memo.DataType(), bftVarchar);
    EXPECT_EQ(memo.DataSize(), 5);
    EXPECT_EQ(memo.AsAnsiString(), "text");

    char borrowed[] = {'a', 'b'};
    TDIZVariant linkedMemo;
    // Exactly two bytes are lent, with no zero after them. The cast needs a third for the
    // terminator, so it has to move the text into storage of its own and end the link.
    linkedMemo.SetData(borrowed, 2, bftClob, false);
    linkedMemo.Cast(bftVarchar);
    EXPECT_FALSE(linkedMemo.IsDataLinked());
    EXPECT_EQ(linkedMemo.AsAnsiString(), "ab");

    // A logical value has no date form: the cast fails and changes nothing,
    // the type change leaves a null of the new type.
    TDIZVariant flag;
    flag.SetAsBoolean(true);
    EXPECT_EQ(Raised([&] { flag.Cast(bftDate); }).Message(),
              "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
    EXPECT_EQ(flag.DataType(), bftLogical);
    EXPECT_TRUE(flag.AsBoolean());
    // SetDataType and Cast differ when there is no conversion: Cast raises and keeps the value,
    // SetDataType gives up the value for the new type.
    flag.SetDataType(bftDate);
    EXPECT_TRUE(flag.IsNull());
    EXPECT_EQ(flag.DataType(), bftDate);

    // A blob has no text form.
    TDIZVariant blob;
    blob.SetData("\x01\x02", 2, bftBlob, true);
    EXPECT_EQ(Raised([&] { blob.AsAnsiString(); }).NativeError, 30052);
}

TEST_F(TypedValue, VariantBridgeInBothDirections)
{
    // Each row gives a variant, the type it is stored as, and the variant type that comes back.
    // The last differs for single and currency, which both return as varDouble.
    struct Case {
        rtl::Variant variant;
        TDIZBaseFieldType type;
        rtl::TVarType readBack;
    } cases[] = {
        {rtl::Variant(short(-3)), bftSignedInt16, rtl::varSmallint},
        {rtl::Variant(42), bftSignedInt32, rtl::varInteger},
        {rtl::Variant(1.5f), bftSingle, rtl::varDouble},
        {rtl::Variant(2.5), bftDouble, rtl::varDouble},
        {rtl::Variant(rtl::Currency::FromRaw(125000)), bftCurrency, rtl::varDouble},
        {rtl::Variant::FromDateTime(40724.5), bftDateTime, rtl::varDate},
        {rtl::Variant(std::u16string(u"\u00E4")), bftWideVarchar, rtl::varOleStr},
        {rtl::Variant(true), bftLogical, rtl::varBoolean},
        {rtl::Variant(static_cast<signed char>(-8)), bftSignedInt8, rtl::varShortInt},
        {rtl::Variant(static_cast<unsigned char>(200)), bftUnsignedInt8, rtl::varByte},
        {rtl::Variant(static_cast<unsigned short>(60000)), bftUnsignedInt16, rtl::varWord},
        {rtl::Variant(4000000000u), bftUnsignedInt32, rtl::varLongWord},
        {rtl::Variant(static_cast<long long>(-5000000000)), bftSignedInt64, rtl::varInt64},
        {rtl::Variant("text"), bftVarchar, rtl::varString},
    };
    for (const Case& c : cases) {
        TDIZVariant v;
        v.SetAsVariant(c.variant);
        EXPECT_EQ(v.DataType(), c.type) << c.variant.VType();
        rtl::Variant back = v.AsVariant();
        EXPECT_EQ(back.VType(), c.readBack) << c.variant.VType();
        // The result is first converted to the type of the input, since a single that came back as
        // a double differs in type though not in value. Currency::FromRaw(125000) is 12.5, as the
        // raw form counts ten-thousandths.
        EXPECT_TRUE(rtl::VarSameValue(rtl::VarAsType(back, c.variant.VType()), c.variant)) << c.variant.VType();
    }
    TDIZVariant date;
    date.SetAsDIZDate(734318);
    EXPECT_EQ(date.AsVariant().VType(), rtl::varDate);
    EXPECT_EQ(date.AsVariant().ToDateTime(), 40724.0);

    TDIZVariant v;
    v.SetAsInteger(1);
    // A null variant carries no type, so the value keeps the integer type it had.
    v.SetAsVariant(rtl::Null());
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.DataType(), bftSignedInt32);
    EXPECT_EQ(v.AsVariant().VType(), rtl::varNull);

    EXPECT_EQ(Raised([&] { v.SetAsVariant(rtl::VarArrayOf({rtl::Variant(1)})); }).NativeError, 30113);
    // 21 is the unsigned 64-bit variant type, which is refused even for a value as small as 1.
    EXPECT_EQ(Raised([&] { v.SetAsVariant(rtl::Variant(static_cast<unsigned long long>(1))); }).Message(),
              "Unsupported Variant Type 21 - Native error: 30113");
    TDIZVariant memo;
    memo.SetData("m", 1, bftClob, true);
    // Going out to a variant has its own code: 30114 names the type of the value, while 30113
    // above gives the number of the variant type.
    EXPECT_EQ(Raised([&] { memo.AsVariant(); }).Message(), "Unsupported Variant Type MEMO - Native error: 30114");
}

TEST_F(TypedValue, TypedAccessConvertsToAndFromTheValuesOwnType)
{
    TDIZVariant number(bftSignedInt32);
    number.SetAsDouble(2.9);  // the value's own type wins
    EXPECT_EQ(number.DataType(), bftSignedInt32);
    EXPECT_EQ(number.AsInteger(), 2);
    EXPECT_EQ(number.AsAnsiString(), "2");
    EXPECT_EQ(number.AsInt64(), 2);

    TDIZVariant text(bftVarchar);
    // The held type wins in this direction too: the number is stored as the text 42, and AsInteger
    // reads it back from there.
    text.SetAsInteger(42);
    EXPECT_EQ(text.DataType(), bftVarchar);
    EXPECT_EQ(text.AsAnsiString(), "42");
    EXPECT_EQ(text.StrLen(), 2);
    EXPECT_EQ(text.AsInteger(), 42);
    EXPECT_EQ(text.AsWideString(), u"42");

    TDIZVariant bad;
    bad.SetAsAnsiString("x");
    EXPECT_EQ(Raised([&] { bad.AsInteger(); }).Message(),
              "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
    EXPECT_EQ(bad.AsAnsiString(), "x");  // a failed read changes nothing

    TDIZVariant small(bftSignedInt8);
    small.SetAsInteger(300);
    // Only the low byte is kept, without an error: 300 - 256 = 44.
    EXPECT_EQ(small.AsShortint(), 44);

    TDIZVariant cast;
    cast.SetAsInteger(7);
    cast.SetDataType(bftVarchar);
    EXPECT_EQ(cast.DataType(), bftVarchar);
    EXPECT_EQ(cast.AsAnsiString(), "7");
    // The text 7 and its terminator.
    EXPECT_EQ(cast.DataSize(), 2);
    cast.Cast(bftDouble);
    EXPECT_EQ(cast.AsDouble(), 7.0);
}

}  // namespace
