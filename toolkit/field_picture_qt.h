// Pictures in BLOB fields.
#pragma once

#include "toolkit/picture_qt.h"

#include "platform/db/dataset.h"

#include <string>
#include <string_view>

namespace toolkit {

// Empties the picture, then loads it from a non-null BLOB whose content is a
// bitmap, JPEG image, metafile or icon.  Returns the content's type text
// (getBufType), also when it is no picture ("pdf": the picture stays empty).
std::string blobToPicture(data::TDataSet* dataSet, std::string_view fieldName, Picture& picture);

// Stores the picture into a BLOB field ("editadd" first), or clears the
// field for an empty picture ("edit" first).  False for no BLOB field or a
// dataset that cannot be edited.
bool pictureToBlob(const Picture& picture, data::TDataSet* dataSet, std::string_view fieldName);

}  // namespace toolkit
