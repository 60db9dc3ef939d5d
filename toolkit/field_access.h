// Field access by text: type letters, setting a field from a text, reading
// it with safe defaults, formatting it for exports, and BLOB contents as
// hexadecimal text and files.
//
// A field reference is a field name, or digits for a 0-based position.
// Type letters: "s" string, fixed char, wide string; "i" small integer,
// integer, word; "b" Boolean; "f" float; "c" currency, BCD; "d" date, time,
// date-time, timestamp; "a" autoincrement; "x" binary BLOB; "m" memo, wide
// memo; "" anything else and a missing field.
#pragma once

#include "platform/db/dataset.h"
#include "platform/rtl/variant.h"

#include <string>
#include <string_view>

namespace toolkit {

// The field a reference names, nullptr when none.
data::TField* findFieldRef(data::TDataSet* dataSet, std::string_view fieldRef);

// Mode 0 turns "i", "f", "c" and "a" into "n"; mode 1 turns "a" into "i";
// other modes keep the letters.
std::string getFieldTyp(data::TDataSet* dataSet, std::string_view fieldRef, int mode);

// types: a word found in the type's name ("memo" matches ftWideMemo), or
// letters, one or a comma list ("s,n"); currency also answers to "i", "n"
// and "f", autoincrement to "i" and "n"; "m" is the 8-bit memo only.
bool isFieldTyp(data::TDataSet* dataSet, std::string_view fieldRef, std::string_view types);

// Sets a field from a value given as text: surrounding double quotes go;
// numbers are read leniently (an unreadable number stores 0); Booleans by
// textToBool; a date that cannot be read clears the field; memo lines come
// from tabs, "|" or "<br>"; "0x..." into a BLOB stores the bytes.  Edits the
// record first ("edit").  False when the field cannot take text or the
// dataset cannot be edited.
bool setFieldText(data::TDataSet* dataSet, std::string_view fieldName, const rtl::Variant& value);

// The value; a null field gives 0 (numbers, dates), false or ""; a missing
// field "".
rtl::Variant getFieldVar(data::TDataSet* dataSet, std::string_view fieldName);
std::string getFieldText(data::TDataSet* dataSet, std::string_view fieldName);
int32_t getFieldInt(data::TDataSet* dataSet, std::string_view fieldName);
double getFieldFloat(data::TDataSet* dataSet, std::string_view fieldName);

// The field for text output: "" for null; binary BLOBs as "0x" + hex;
// currency with two decimals; floats with the decimals of their field
// definition's precision when it has one.
std::string fmtField(data::TDataSet* dataSet, std::string_view fieldName);

// The type of a BLOB's content from its first bytes (getBufType); "" for
// null or no BLOB.
std::string blobType(data::TDataSet* dataSet, std::string_view fieldName);
// BLOB size in bytes (0 for null or no BLOB); a missing field raises.
int64_t blobSize(data::TDataSet* dataSet, std::string_view fieldName);
// The BLOB as upper-case hexadecimal digits; "" for null or no BLOB.
std::string blobToHex(data::TDataSet* dataSet, std::string_view fieldName);
// Stores the bytes of hexadecimal text (with or without "0x") into a BLOB
// field of a dataset in edit or insert state; false when nothing was stored.
bool hexToBlob(std::string_view text, data::TDataSet* dataSet, std::string_view fieldName);
// Writes the BLOB's bytes to a file; false for null or no BLOB.  A missing
// field and file errors raise.
bool blobToFile(data::TDataSet* dataSet, std::string_view fieldName, const std::string& fileName);
// Loads a file into a BLOB field ("editadd" first); an empty file name
// clears it ("edit" first).  False for no BLOB or a dataset that cannot be
// edited; a missing field and file errors raise.
bool fileToBlob(data::TDataSet* dataSet, std::string_view fieldName, const std::string& fileName);

}  // namespace toolkit
