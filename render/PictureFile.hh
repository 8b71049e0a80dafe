#pragma once
// Picture files of a label in the format their name's extension selects.

#include <cstdint>
#include <string>

#include "render/Renderer.h"

namespace qvrender {

// See Renderer::encodePicture; plan is the picture's, dpi the label's
// resolution, budget the most pixels of a raster picture, name what a
// message calls the picture.
bool encodePicture(PictureFormat format, Label& label, const PictureRequest& picture, const PicturePlan& plan,
                   double dpi, int64_t budget, const std::string& name, std::string& bytes, std::string& error);

// See Renderer::writePicture; flush: RendererSettings::flushPictures.
bool writePictureFile(const std::string& path, Label& label, const PictureRequest& picture, const PicturePlan& plan,
                      double dpi, int64_t budget, bool flush, std::string& error);

// PNG bytes with a pHYs chunk stating dpi, inserted after the header chunk;
// bytes that are not a PNG are left as they are.
std::string withResolution(std::string png, double dpi);

}  // namespace qvrender
