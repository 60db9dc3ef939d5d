/*
 * Moves a picture between a BLOB field and a Picture object, in both directions. Loading goes by
 * the content's first bytes, while storing first asks dbCmd for an editable record and leaves the
 * posting to the caller. Runtime exceptions end here as an empty text or false.
 */
#include "toolkit/field_picture_qt.h"

#include "toolkit/dataset_commands.h"
#include "toolkit/file_types.h"

namespace toolkit {

std::string blobToPicture(data::TDataSet* ds, std::string_view fieldName, Picture& picture)
{
    // Cleared before the field is looked up, so no early return can leave the previous picture
    // showing.
    picture.clear();
    try {
        data::TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || !f->IsBlob() || f->IsNull())
            return std::string();
        const std::string bytes = f->AsString();
        const std::string type = getBufType(bytes);
        Picture::Kind kind = type == "bmp"   ? Picture::Kind::Bitmap
                             : type == "jpg" ? Picture::Kind::Jpeg
                             : type == "wmf" ? Picture::Kind::Metafile
                             : type == "ico" ? Picture::Kind::Icon
                                             : Picture::Kind::None;
        // Content such as a PDF keeps kind None: it is not loaded, but its type is still returned.
        if (kind != Picture::Kind::None)
            picture.load(kind, bytes);
        return type;
    } catch (const rtl::Exception&) {
        return std::string();
    }
}

bool pictureToBlob(const Picture& picture, data::TDataSet* ds, std::string_view fieldName)
{
    try {
        data::TField* f = ds ? ds->FindField(std::string(fieldName)) : nullptr;
        if (!f || !f->IsBlob())
            return false;
        if (picture.hasGraphic()) {
            // The record must be in edit state before the field is assigned.
            if (!dbCmd(ds, "editadd"))
                return false;
            f->SetAsString(picture.save());
        } else {
            if (!dbCmd(ds, "edit"))
                return false;
            f->Clear();
        }
        return true;
    } catch (const rtl::Exception&) {
        return false;
    }
}

}  // namespace toolkit
