/*
 * Builds the manual page as one roff string. manualPage writes the title line, then the fixed
 * kHead, an entry for each row of optionHelp in table order, and the fixed kTail. That order
 * matters because kHead ends with the OPTIONS heading the entries belong under, and kTail opens
 * the next section. Names and help from the option table pass through roff() on their way in,
 * while kHead and kTail are already roff, with escapes typed by hand, and must not pass through
 * it.
 */
#include "tools/LabelManual.hh"

#include "tools/LabelCommand.hh"
#include "tools/LabelOptions.hh"

namespace qvlabel {
namespace {

// Text for roff: backslashes, dashes (which would otherwise print as
// hyphens) and a line that would start with a control character.
std::string roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The loop reads the input and writes elsewhere, so a backslash put in for a dash is not
        // escaped again: "-o" comes out as "\-o" and "\alpha" as "\ealpha".
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // roff takes a dot or an apostrophe at the start of a line as a request, and the text would be
    // lost from the page. The zero-width \& in front makes it plain text: ".pfb" becomes "\&.pfb".
    // Only the first character is looked at, so the text has to be a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// A request such as .B reaches to the end of its line, so the newlines inside these literals are
// part of the markup.
const char kHead[] =
    ".SH NAME\n"
    "qvlabel \\- draw plot labels and LaTeX formulas to pictures\n"
    ".SH SYNOPSIS\n"
    ".B qvlabel\n"
    "[\\fIoptions\\fR] [\\fB\\-\\-\\fR] \\fILINE\\fR...\n"
    ".br\n"
    ".B qvlabel\n"
    "[\\fIoptions\\fR] \\fB\\-\\-batch\\fR \\fIFILE\\fR|\\fB\\-\\fR\n"
    ".SH DESCRIPTION\n"
    ".B qvlabel\n"
    "lays out a plot label, one argument per line, in the label markup (see MARKUP) or, with\n"
    ".BR \\-\\-latex ,\n"
    "as a LaTeX formula typeset by TeX, and writes it to a PNG, SVG, PDF, EPS or PostScript picture, or\n"
    "prints where it lies as JSON. A\n"
    ".I LINE\n"
    "of\n"
    ".B \\-\n"
    "stands for the lines of standard input. With\n"
    ".B \\-\\-batch\n"
    "it draws one label per line of a file, on a thread per core.\n"
    ".PP\n"
    "Options take their value as\n"
    ".B \\-\\-opt\n"
    ".I VALUE\n"
    "or\n"
    ".BI \\-\\-opt= VALUE\\fR;\n"
    "abbreviations are refused, and a later option wins over an earlier one. An argument that starts\n"
    "with a minus sign followed by a digit or a point (\\-0.25, \\-1e3) is a label line, not an option;\n"
    ".B \\-\\-\n"
    "ends the options. Text that is not UTF\\-8, or holds control characters other than the tab, is refused.\n"
    ".PP\n"
    "The picture's format is the one its name's extension names (any case), unless\n"
    ".B \\-\\-format\n"
    "names one; another extension is a usage error. A picture is written beside its name and renamed into\n"
    "place, so a reader never sees half a file; a single label's picture is flushed to the disk first, a\n"
    "batch's are left for the system to flush, so a crash of the machine just after a batch may leave some\n"
    "of its names empty.\n"
    ".B \\-o \\-\n"
    "writes it to standard output (PNG unless\n"
    ".B \\-\\-format\n"
    "says otherwise).\n"
    ".B \\-\\-extent\n"
    "prints one JSON object: the extent, the rotated corners, the baseline's offset from the anchor and the\n"
    "height and depth in pixels; with\n"
    ".B \\-o\n"
    ".I FILE\n"
    "it writes the picture as well.\n"
    ".SH OPTIONS\n";

// The statuses are typed by hand and have to follow LabelCommand: 0, 1 and 2 are its ExitStatus
// values, and 130 and 143 are 128 plus the numbers of SIGINT (2) and SIGTERM (15).
const char kTail[] =
    ".SH COLOURS\n"
    "A web colour name in any case (Red, grey, cornflowerblue), tab:blue ... tab:cyan, #rgb, #rgba,\n"
    "#rrggbb, #rrggbbaa, r,g,b with parts from 0 to 1, or none.\n"
    ".SH MARKUP\n"
    "A label is text in a subset of TeX:\n"
    ".B ^\n"
    "raises the next character or {group} as a superscript and\n"
    ".B _\n"
    "lowers it as a subscript; braces group text, and font, size and colour changes end with their group.\n"
    "Commands start with a backslash: symbols such as \\ealpha or \\einfty, \\ebf, \\eit, \\erm,\n"
    "\\efontname{Family}, \\efontsize{N}, \\ecolor{red}, \\enewline. A command name matches as a prefix: the\n"
    "longest name that begins the text is taken and the rest is text, and whatever follows a command, a\n"
    "space too, is drawn (\\ealpha x draws \\(lq\\(*a x\\(rq); write \\ealpha{}x or {\\ebf{}Bold}. Markup\n"
    "that cannot be read is reported as a warning and the label is drawn as plain text.\n"
    ".SH BATCH FILES\n"
    "Each line of a batch holds one label: either the options and lines of the label as on the command\n"
    "line, quoted with '...' or \"...\" (backslashes are kept, so LaTeX reads as written), or a JSON object\n"
    "whose keys are the long options and whose \"lines\" is a string or an array of strings (true gives a\n"
    "flag, false its no\\- form). Blank lines and lines starting with # are skipped. The command line's\n"
    "options apply to every line. A line that fails is reported on standard error as\n"
    ".I qvlabel: line N: reason\n"
    "and the batch goes on; a line that is not valid JSON is reported with the column where reading\n"
    "stopped, and a line whose picture an earlier line of the batch has written fails, naming that line.\n"
    "With\n"
    ".BR \\-\\-extent ,\n"
    "each line prints its JSON object, with \"line\": N, in input order. A summary ends the run.\n"
    ".SH EXIT STATUS\n"
    ".TP\n"
    ".B 0\n"
    "every label was drawn\n"
    ".TP\n"
    ".B 1\n"
    "a label, or a line of the batch, failed\n"
    ".TP\n"
    ".B 2\n"
    "a usage error: an unknown option, a bad value, a picture name whose extension names no format, text\n"
    "that is not UTF\\-8\n"
    ".TP\n"
    ".BR 130 \" or \" 143\n"
    "SIGINT or SIGTERM stopped it: a batch finishes the lines it has begun, begins no other, removes its\n"
    "temporaries and TeX's run directories and prints its summary so far\n"
    ".TP\n"
    ".B 141\n"
    "its standard output was closed (a broken pipe); nothing is left behind\n"
    ".SH EXAMPLES\n"
    ".nf\n"
    "qvlabel \\-o label.png 'x^2 + \\ealpha'\n"
    "qvlabel \\-\\-latex \\-o formula.svg '$\\efrac{a}{b}$'\n"
    "qvlabel \\-\\-extent \\-0.25\n"
    "printf '%s\\en' \"\\-o a.png 'x_1'\" '{\"output\": \"b.svg\", \"lines\": [\"y^2\"]}' | qvlabel \\-\\-batch \\-\n"
    ".fi\n";

}  // namespace

std::string manualPage() {
    // The empty field is the page's date; the text thus depends only on the version and the option
    // table.
    std::string page = std::string(".TH QVLABEL 1 \"\" \"qvlabel ") + kVersion + "\" \"User Commands\"\n";
    page += kHead;
    for (const OptionHelp& o : optionHelp()) {
        page += ".TP\n";
        // shortName is '\0' for an option without a short form. For "output,o" the finished tag
        // line is "\fB\-o\fR, \fB\-\-output\fR \fIFILE\fR".
        if (o.shortName) page += std::string("\\fB\\-") + o.shortName + "\\fR, ";
        page += "\\fB\\-\\-" + roff(o.longName) + "\\fR";
        if (!o.value.empty()) page += " \\fI" + roff(o.value) + "\\fR";
        // After .TP the first line is the tag and the next the body, so this newline parts the
        // name from its help. The help then starts a line, the place where roff()'s guard against
        // a leading dot counts.
        page += "\n" + roff(o.help);
        // The same flag makes parseArguments refuse the option on a batch line, so the page and
        // the parser agree.
        if (o.wholeRun) page += "; only on the command line, not on a batch line";
        page += "\n";
    }
    page += kTail;
    return page;
}

}  // namespace qvlabel
