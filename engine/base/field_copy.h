// Copy of one dataset field's value into a field of any type, as rows are
// copied between datasets (record copy, table copy and batch move, SQL
// result tables).  The destination's dataset must be in edit or insert
// state; conversion errors of the field layer pass through.
#pragma once

#include "platform/db/fields.h"

namespace engine {

// By the source's type:
//  - var-bytes: the destination takes the source's value unless it holds
//    the same value already;
//  - large integer: a null source clears the destination, a large-integer
//    destination takes the 64-bit value, any other the field assignment;
//  - wide memo: the destination takes the wide text;
//  - BLOB to BLOB: a wide-memo destination takes the text, any other the
//    bytes, copied stream to stream; a graphic field's 8-byte picture
//    header (count 1, type 256, size of the rest) is left out;
//  - wide string to BLOB: the text as UTF-16LE bytes;
//  - BLOB to wide string: the bytes read as UTF-16LE text;
//  - to a large integer from any other field: the 64-bit value, null
//    staying null; everything else: the field assignment.
// The BLOB streams are closed before the call returns, also on failure.
void AssignFieldToField(data::TField& source, data::TField& dest);

}  // namespace engine
