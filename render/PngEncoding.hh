#pragma once
// PNG files of Cairo image surfaces, in the fewest channels that hold the
// picture exactly: a picture of opaque greys (a label in black or grey on a
// white background, most plot labels) as 8-bit grey, an opaque one as RGB,
// and only one with transparent pixels as RGBA (alpha not premultiplied).
// Rows are stored unfiltered and lightly compressed: a label's picture is
// small, and choosing filters and compressing hard cost several times more
// than drawing it.

#include <string>

#include <cairo.h>

namespace qvrender {

// The PNG of image (ARGB32 or RGB24, flushed) in bytes; false with a reason
// in error when it cannot be encoded (another format, no memory). The
// image's pixels are used up: the rows handed to the encoder are packed
// over them, so that encoding takes no second copy of a large picture.
bool encodePng(cairo_surface_t* image, std::string& bytes, std::string& error);

}  // namespace qvrender
