// Thousands of varied labels in one process, as a long-running application
// or a batch draws them: every engine, every output format, many families,
// styles, sizes and angles, with renderers replaced now and then. Every
// label must be drawn, and the heap in use must stay flat once the fonts and
// formulas have been seen.

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "render/Renderer.h"
#include "render/support/HeapInUse.hh"
#include "support/Sanitizers.hh"

namespace qvrender {
namespace {

namespace fs = std::filesystem;

constexpr int kLabels = 2100;
constexpr int kWarmUp = 700;
// Labels per renderer before it is replaced: faces, Cairo fonts and surfaces
// of a renderer gone must not be touched again.
constexpr int kRendererLife = 350;
// Growth of the heap in use allowed between the end of the warm-up and the
// end: slack for allocator bookkeeping, far below what a cache that keeps
// every label (or a leak of a picture per label) would add.
constexpr int64_t kHeapSlack = 1 << 20;

const char* const kMarkup[] = {
    "x^2 + y^2 = r^2",
    "\\alpha\\beta\\gamma \\leq \\int_0^\\infty f(t) dt",
    "\\bf Bold \\it italic \\rm roman",
    "T_{in} = 25\\circ C",
    "\\fontname{Courier}mono \\fontsize{18}big",
    "\\color{red}red \\color[rgb]{0 0.5 1}blue",
    "Pressure [kPa]",
    "e^{-t^2/2} \\pm \\sigma",
    "a\\newline b_{n+1}",
    "\\Gamma\\Delta\\Omega \\rightarrow \\infty",
    "x^{{{deep}}}_{{{deeper}}}",
    "broken ^{ markup",
};
const char* const kWide[] = {
    "\xCE\xB1\xCE\xB2 Gr\xC3\xBC\xC3\x9F"
    "e",                                                 // Greek and German
    "\xE2\x88\x9A 2 \xE2\x89\x88 1.414",                 // square root, approximately
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",  // Cyrillic
};
const char* const kFormulas[] = {
    "$\\frac{a+b}{c}$", "$\\sqrt{x^2+1}$", "$\\sum_{i=1}^n i^2$", "Energy $E=mc^2$", "$\\int_0^1 x\\,dx$",
};
const char* const kFamilies[] = {"Helvetica",    "Times", "Courier",       "DejaVu Sans",
                                 "DejaVu Serif", "serif", "No Such Family"};
const double kSizes[] = {6, 8.5, 10, 12, 14, 18, 24, 36};
const char* const kExtensions[] = {".png", ".svg", ".pdf"};

LabelRequest varied(int i) {
    LabelRequest r;
    switch (i % 4) {
        case 0:
            r.engine = Engine::Narrow;
            r.lines = {kMarkup[i % std::size(kMarkup)]};
            break;
        case 1:
            r.engine = Engine::Wide;
            r.lines = {kMarkup[(i / 4) % std::size(kMarkup)]};
            if (i % 3 == 0) r.lines.push_back(kWide[i % std::size(kWide)]);
            break;
        case 2:
            r.engine = Engine::Wide;
            r.lines = {kWide[(i / 4) % std::size(kWide)]};
            r.interpret = i % 8 != 2;
            break;
        default:
            r.engine = Engine::Latex;
            r.lines = {kFormulas[(i / 4) % std::size(kFormulas)]};
            break;
    }
    r.font = kFamilies[(i / 3) % std::size(kFamilies)];
    r.size = kSizes[(i / 5) % std::size(kSizes)];
    r.weight = i % 5 == 1 ? qvtex::TexFontWeightBold : qvtex::TexFontWeightNormal;
    r.slant =
        i % 7 == 2 ? qvtex::TexFontAngleItalic : (i % 7 == 5 ? qvtex::TexFontAngleOblique : qvtex::TexFontAngleNormal);
    r.texFonts = i % 6 != 4;
    r.tight = i % 9 == 0;
    r.angle = (i * 37) % 360 - 180;
    r.halign = static_cast<qvtex::TexTextHorzAlign>(i % 3);
    r.valign = static_cast<qvtex::TexTextVertAlign>(i % 5);
    r.dpi = i % 10 == 0 ? 150 : 96;
    return r;
}

TEST(RenderStressTest, ThousandsOfVariedLabelsDrawWithFlatMemory) {
    // One thread: nothing for the thread sanitizer to check, at several times
    // the cost. The parallel renderers have a test of their own.
    if (qvgraphics::test::kThreadSanitizer)
        GTEST_SKIP() << "single-threaded; runs in the normal and address-sanitizer builds";
    const fs::path dir = fs::temp_directory_path() / ("qvrender-stress-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::unique_ptr<Renderer> renderer;
    // The heap in use at the end of each renderer's life, when it has seen
    // every family, size and formula of the mix.
    std::vector<int64_t> heap;
    for (int i = 0; i < kLabels; ++i) {
        if (i % kRendererLife == 0) renderer = std::make_unique<Renderer>();
        const LabelRequest r = varied(i);
        std::string error;
        std::unique_ptr<Label> label = renderer->layOut(r, error);
        ASSERT_TRUE(label) << i << ": " << error;
        const fs::path file = dir / ("label" + std::string(kExtensions[(i / 4) % std::size(kExtensions)]));
        ASSERT_TRUE(renderer->writePicture(file.string(), *label, {}, error)) << i << ": " << error;
        ASSERT_GT(fs::file_size(file), 0u) << i;
        fs::remove(file);
        if (i % kRendererLife == kRendererLife - 1) heap.push_back(test::heapInUse());
    }
    ASSERT_EQ(heap.size(), size_t(kLabels / kRendererLife));
    const size_t warm = kWarmUp / kRendererLife - 1;
    for (size_t k = warm + 1; k < heap.size(); ++k)
        EXPECT_LT(heap[k] - heap[warm], kHeapSlack) << "after " << (k + 1) * kRendererLife << " labels: " << heap[k]
                                                    << " bytes in use, after warm-up " << heap[warm];
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qvrender
