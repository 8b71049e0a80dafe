#include "tools/LabelCommand.h"

#include <exception>
#include <filesystem>

#include "host/codePage.h"
#include "render/FontSystem.hh"
#include "render/Label.hh"
#include "render/LabelImage.hh"
#include "tools/ExtentJson.h"
#include "tools/LabelOptions.h"

namespace qvlabel {

const char kWarningPrefix[] = "qvlabel: warning: ";
const char kErrorPrefix[] = "qvlabel: ";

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
    if (options.label.lines.empty()) {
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
    const auto warn = [&err](const std::string& line) { err << kWarningPrefix << line << "\n"; };
    qvrender::FontSystem fonts(roots, host::localCodePage(), warn);

    std::unique_ptr<qvrender::Label> label = qvrender::makeLabel(options.label, fonts, warn, error);
    if (!label) {
        err << kErrorPrefix << error << "\n";
        return kExitFailure;
    }
    if (options.extentOnly) {
        out << extentJson(label->geometry()) << "\n";
        return kExitOk;
    }
    qvrender::ImagePlan plan;
    if (!qvrender::planImage(options.picture, label->geometry(), plan, error) ||
        !qvrender::writeImage(options.output, *label, options.picture, plan, error)) {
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
