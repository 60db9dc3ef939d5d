// Saving and converting pictures: bitmaps and JPEG images by file type.
#pragma once

#include "toolkit/picture_qt.h"

#include <string>

namespace toolkit {

// Saves under the file's name, converting to the format its extension
// names (".bmp" a bitmap, ".jpg"/".jpeg" a JPEG image of quality 100);
// anything else is saved as the picture's own bytes.  False when the file
// cannot be written.
bool savePicture(const Picture& picture, const std::string& file);

// Makes a JPEG image of the picture (quality 1 to 100, anything else 100):
// with a file name saved under it with the extension ".jpg", else it
// replaces the picture's graphic.  False without a graphic or when the
// file cannot be written.
bool pictureToJpg(Picture& picture, const std::string& file, int quality);

// Makes a bitmap of the picture (200 by 40 white pixels without a
// graphic): with a file name saved under it with ".bmp", else it replaces
// the picture's graphic.  False when the file cannot be written.
bool pictureToBmp(Picture& picture, const std::string& file);

}  // namespace toolkit
