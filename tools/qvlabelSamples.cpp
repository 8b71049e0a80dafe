// qvlabel-samples SAMPLES_DIR OUT_DIR: draws the sample sheet of
// SAMPLES_DIR/gallery.tsv into OUT_DIR/gallery.png, and each sample of
// SAMPLES_DIR/singles.tsv into OUT_DIR/<caption>.png and .svg, printing the
// path of every file written. The samples are the project's own text, so
// where the kernel cannot confine the TeX engine as the library's default
// requires, they are drawn on what it gives; the first line printed says
// which.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/texEngine.h"
#include "render/Renderer.h"
#include "tools/LabelCommand.hh"
#include "tools/SampleSheet.hh"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    using namespace qvlabel;
    if (argc != 3) {
        std::cerr << "usage: qvlabel-samples SAMPLES_DIR OUT_DIR\n";
        return kExitUsage;
    }
    const fs::path samplesDir = argv[1], outDir = argv[2];
    std::error_code ec;
    fs::create_directories(outDir, ec);
    try {
        const host::TexConfinement confinement = host::texEngineConfinement();
        host::TexEngineSettings engine = host::texEngineSettings();
        engine.requireIsolation = confinement.isolation;
        engine.requireFileRules = confinement.fileRules;
        host::setTexEngineSettings(engine);
        std::cout << "LaTeX: " << host::describeTexConfinement(confinement) << "\n";
        std::string error;
        std::vector<Sample> gallery, singles;
        if (!readSamples(samplesDir / "gallery.tsv", gallery, error) ||
            !readSamples(samplesDir / "singles.tsv", singles, error)) {
            std::cerr << kErrorPrefix << error << "\n";
            return kExitFailure;
        }
        qvrender::RendererSettings settings;
        settings.warnings = [](const std::string& notice) { std::cerr << kWarningPrefix << notice << "\n"; };
        qvrender::Renderer renderer(std::move(settings));
        const fs::path sheet = outDir / "gallery.png";
        if (!writeSheet(gallery, renderer, sheet, std::cerr, error)) {
            std::cerr << kErrorPrefix << error << "\n";
            return kExitFailure;
        }
        std::cout << sheet.string() << "\n";
        int status = kExitOk;
        for (const Sample& sample : singles) {
            for (const char* extension : {".png", ".svg"}) {
                const fs::path file = outDir / (sample.caption + extension);
                std::vector<std::string> args = {"-o", file.string()};
                for (const std::string& a : sampleArguments(sample)) args.push_back(a);
                if (runLabelCommand(args, {std::cin, std::cout, std::cerr}) == kExitOk)
                    std::cout << file.string() << "\n";
                else
                    status = kExitFailure;
            }
        }
        return status;
    } catch (const std::exception& e) {
        std::cerr << kErrorPrefix << e.what() << "\n";
        return kExitFailure;
    }
}
