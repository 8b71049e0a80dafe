#include "tools/SampleSheet.hh"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/support/TempDir.hh"

namespace qvlabel {
namespace {

// Pixels of an image surface whose colour is opaque pure red.
long redPixels(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    long n = 0;
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
            if (reinterpret_cast<const uint32_t*>(data + y * stride)[x] == 0xFFFF0000u) ++n;
    return n;
}

// A --picture sample shows the PNG it names from the sheet's folder, scaled
// down when it is wide; a missing one puts its reason in its cell and the
// warnings, and the sheet is still written.
TEST(SampleSheetTest, PictureSamplesShowThePngTheyName) {
    const TempDir temp("qvlabel-sheet-test");
    struct Case {
        int width, height;
        long shown;  // red pixels expected on the sheet
    };
    const Case cases[] = {{40, 30, 40 * 30}, {1120, 20, 560 * 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        qvrender::SurfacePtr red(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.width, c.height));
        cairo_t* cr = cairo_create(red.get());
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(red.get(), (temp.path() / "red.png").string().c_str()),
                  CAIRO_STATUS_SUCCESS);
        const std::vector<Sample> samples = {
            {"red", {"--picture"}, {"red.png"}},
            {"missing", {"--picture"}, {"no-such.png"}},
        };
        qvrender::Renderer renderer;
        std::ostringstream warnings;
        std::string error;
        const auto sheet = temp.path() / "sheet.png";
        ASSERT_TRUE(writeSheet(samples, renderer, sheet, warnings, error)) << error;
        EXPECT_NE(warnings.str().find("[missing] "), std::string::npos) << warnings.str();
        EXPECT_NE(warnings.str().find("cannot read the picture"), std::string::npos) << warnings.str();
        qvrender::SurfacePtr drawn(cairo_image_surface_create_from_png(sheet.string().c_str()));
        ASSERT_EQ(cairo_surface_status(drawn.get()), CAIRO_STATUS_SUCCESS);
        EXPECT_NEAR(redPixels(drawn.get()), c.shown, c.shown / 20);
    }
}

}  // namespace
}  // namespace qvlabel
