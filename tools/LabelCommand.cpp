#include "tools/LabelCommand.h"

#include <exception>
#include <filesystem>

#include "host/codePage.h"
#include "tools/ExtentJson.h"
#include "tools/FontSystem.h"
#include "tools/Label.h"
#include "tools/LabelImage.h"
#include "tools/LabelOptions.h"

namespace qvlabel {
namespace {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    LabelOptions options;
    std::string error;
    if (!parseArguments(args, options, error)) {
        err << kErrorPrefix << error << "\n" << kErrorPrefix << "try --help\n";
        return kExitUsage;
    }
    if (options.help) {
        out << usageText();
        return kExitOk;
    }
    if (options.lines.empty()) {
        err << kErrorPrefix << "no label text given\n" << kErrorPrefix << "try --help\n";
        return kExitUsage;
    }
    if (!options.extentOnly && options.output.empty()) {
        err << kErrorPrefix << "no output file given (-o FILE), and no --extent\n";
        return kExitUsage;
    }
    if (!options.codePage.empty() && !host::setLocalCodePage(options.codePage)) {
        err << kErrorPrefix << "unknown code page \"" << options.codePage << "\"\n";
        return kExitUsage;
    }

    std::vector<std::filesystem::path> roots;
    for (const std::string& dir : options.texFontDirs) roots.emplace_back(dir);
    for (const auto& dir : TexFontFiles::defaultRoots()) roots.push_back(dir);
    FontSystem fonts(roots, host::localCodePage(),
                     [&err](const std::string& notice) { err << kWarningPrefix << notice << "\n"; });

    std::unique_ptr<Label> label = makeLabel(options, fonts, err, error);
    if (!label) {
        err << kErrorPrefix << error << "\n";
        return kExitFailure;
    }
    if (options.extentOnly) {
        out << extentJson(*label) << "\n";
        return kExitOk;
    }
    ImagePlan plan;
    if (!planImage(options, label->geometry(), plan, error) ||
        !writeImage(options.output, *label, options, plan, error)) {
        err << kErrorPrefix << error << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int runLabelCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        return run(args, out, err);
    } catch (const std::exception& e) {
        err << kErrorPrefix << e.what() << "\n";
    } catch (...) {
        err << kErrorPrefix << "unexpected failure\n";
    }
    return kExitFailure;
}

}  // namespace qvlabel
