/*
 * Runs short TeX documents through the host's engine and checks the DVI, the log, the reason for a
 * failure and what stays behind on disk. A test passes a body and a file opener to render, or a
 * whole source to runSource, and reads the TexRun it gets back; a run that cannot be set up throws
 * instead. Settings, installation path, kept format and run counter outlive a single run, so tests
 * set what they depend on and call shutdownTexEngine before they look for leftover directories or
 * children.
 */
#include "host/texEngine.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "host/installation.h"
#include "host/tex/texEngineFixture.hh"
#include "host/tex/texSandbox.hh"

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

TEST_F(TexEngineTest, TypesetsTheRenderersDocumentAsTexDoes) {
    // Box sizes as TeX itself reports them for these bodies in the standard
    // article class at 10 pt; the strut sets height and depth. TeX takes the
    // space after each "\wd0" as the end of the number, so none is printed.
    struct Case {
        const char* body;
        const char* bounds;
    };
    // The three numbers run together as width, height and depth. The last two are the strut's in
    // each row, 8.39996 + 3.60004 = 12pt, so only the width tells the bodies apart.
    const Case cases[] = {
        {"$x$", "bounds: 5.71527pt8.39996pt3.60004pt"},
        {"$\\frac{a}{b}$", "bounds: 6.73764pt8.39996pt3.60004pt"},
        {"Hello", "bounds: 22.50005pt8.39996pt3.60004pt"},
    };
    for (const Case& c : cases) {
        // A fresh opener per round, because the shutdown at the end of the round drops the kept
        // format and the next run has to fetch it again.
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        ASSERT_TRUE(run.ok) << c.body << "\n" << run.output(kLog);
        std::vector<std::string> names;
        for (const auto& output : run.outputs) names.push_back(output.first);
        // Compares the whole list of names, so an extra file handed back from the run directory
        // fails the test as surely as an absent one.
        EXPECT_EQ(names, (std::vector<std::string>{kDvi, kLog})) << c.body;
        const std::string dvi = run.output(kDvi);
        // Guards the two index accesses below. A DVI file opens with the preamble opcode 247,
        // followed by the format identifier 2.
        ASSERT_GT(dvi.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(dvi[0]), 247u) << "pre";
        EXPECT_EQ(static_cast<unsigned char>(dvi[1]), 2u) << "DVI version";
        EXPECT_TRUE(contains(dvi, c.bounds)) << c.body;
        // The run answered before its process was reaped; once the engine is
        // shut down nothing of it is left.
        host::shutdownTexEngine();
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.body;
        EXPECT_TRUE(noChildLeft()) << c.body;
    }
}

// The tree's preloaded format is the one a formula document runs on.
TEST_F(TexEngineTest, FormatComesFromTheOpenerOnceAndIsKept) {
    // A separate opener object for each run, so that each asked list shows that run's requests
    // alone. The second stays empty because the format is kept across openers of one class; the
    // third fills again because the shutdown dropped it.
    TreeOpener first;
    ASSERT_TRUE(render("$x$", first).ok);
    EXPECT_EQ(first.asked, std::vector<std::string>{"latex-preloaded.fmt"});
    TreeOpener second;
    ASSERT_TRUE(render("$y$", second).ok);
    EXPECT_EQ(second.asked, std::vector<std::string>{});
    host::shutdownTexEngine();
    TreeOpener third;
    ASSERT_TRUE(render("$z$", third).ok);
    EXPECT_EQ(third.asked, std::vector<std::string>{"latex-preloaded.fmt"});
}

TEST_F(TexEngineTest, OpenersFormatBytesAreWhatTheEngineLoads) {
    GarbageFormatOpener opener;
    const TexRun run = render("$x$", opener);
    // A run that succeeded here would mean the engine had taken its format from somewhere other
    // than the opener.
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.outputs.count(kDvi), 0u);
}

TEST_F(TexEngineTest, UnsafeDocumentsFailCleanly) {
    struct Case {
        const char* label;
        std::string body;
        const char* logSays;  // part of the log that shows why, or null
    };
    // Both files lie in the test's scratch directory, which this process can write, so their
    // absence shows that the document was stopped and not that the place was unwritable.
    const std::string pwned = scratch_ + "/pwned";
    const std::string written = scratch_ + "/written.tex";
    // A plain \write18 acts only when its page is shipped out, hence the "x" after it, which gives
    // TeX a page to ship. The log text "runsystem(touch" proves that the command was reached, and
    // the absent file that it had no effect.
    const Case cases[] = {
        {"shell escape", "\\immediate\\write18{touch " + pwned + "}", "runsystem(touch"},
        {"shell escape at shipout", "\\write18{touch " + pwned + "}x", "runsystem(touch"},
        {"input of a system file", "\\input{/etc/passwd}", nullptr},
        {"input of a system package by name", "\\input{graphicx.sty}", "`graphicx.sty' not found"},
        {"input of a system package by path", "\\input{/usr/share/texlive/texmf-dist/tex/latex/graphics/graphicx.sty}",
         nullptr},
        {"openout outside", "\\immediate\\openout3=" + written + " \\immediate\\write3{x}\\immediate\\closeout3",
         nullptr},
        {"openout inside", "\\immediate\\openout3=written.tex \\immediate\\write3{x}\\immediate\\closeout3", nullptr},
        {"TeX error", "\\undefinedcommand", "Undefined control sequence"},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        EXPECT_FALSE(run.ok) << c.label;
        if (c.logSays != nullptr) {
            const auto log = run.outputs.find(kLog);
            // The iterator is dereferenced next, so a run without a log has to end the test here.
            ASSERT_NE(log, run.outputs.end()) << c.label;
            EXPECT_TRUE(contains(log->second, c.logSays)) << c.label << "\n" << log->second;
        }
        // Checked in every round, also for bodies that name neither file; a file made in one round
        // would make the later rounds fail too.
        EXPECT_FALSE(fs::exists(pwned)) << c.label;
        EXPECT_FALSE(fs::exists(written)) << c.label;
        host::shutdownTexEngine();
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.label;
        EXPECT_TRUE(noChildLeft()) << c.label;
    }
}

// A document that opens its own DVI or log for writing once its last page is
// out, and writes its own bytes there, whatever it calls the file: every
// spelling is refused and the run fails, so no bytes of the document's
// choosing are ever read back as its DVI.
TEST_F(TexEngineTest, DocumentCannotWriteItsOwnOutputs) {
    // Each defines \\qvforge to open stream 3 on one spelling of an output.
    const std::string absoluteInScratch = scratch_ + "/.direvivuz.dvi";
    // With "\jobname.dvi" this gives \gdef\qvforge{\immediate\openout3=\jobname.dvi\relax}. The
    // \relax ends the file name, which TeX would otherwise go on reading into the tokens that
    // follow. The definition is global so that it outlives any group it is made in.
    auto opening = [](const std::string& open, const std::string& name) {
        return "\\gdef\\qvforge{" + open + name + "\\relax}";
    };
    const std::string openout = "\\immediate\\openout3=";
    // The spellings vary the name (with and without the leading dot, relative, absolute, quoted,
    // braced), the way its characters are made (^^2e is character 46, the full stop) and the way
    // the primitive is reached (\let, \csname). The last two make Q an escape character inside a
    // group, so the text holds no \openout at all; only a global definition survives that group.
    const std::vector<std::string> cases = {
        opening(openout, "\\jobname.dvi"),
        opening(openout, "\\jobname.log"),
        opening(openout, ".direvivuz.dvi"),
        opening(openout, ".direvivuz.log"),
        opening(openout, "./.direvivuz.dvi"),
        opening(openout, "../job/.direvivuz.dvi"),
        opening(openout, "/proc/self/cwd/../job/.direvivuz.dvi"),
        opening(openout, absoluteInScratch),
        opening(openout, "\"./.direvivuz.dvi\""),
        opening(openout, "{.direvivuz.dvi}"),
        opening(openout, "^^2edirevivuz.dvi"),
        opening(openout, "\\string.direvivuz.dvi"),
        opening(openout, "direvivuz.dvi"),
        opening(openout, "./direvivuz.dvi"),
        opening(openout, "../job/direvivuz.dvi"),
        opening(openout, "direvivuz.log"),
        opening("\\immediate\\openout3=", "\\pdfprimitive\\jobname.dvi"),
        opening("\\let\\qvo=\\openout\\immediate\\qvo3=", "\\jobname.dvi"),
        opening("\\immediate\\csname openout\\endcsname3=", "\\jobname.dvi"),
        opening("\\immediate\\csname openout\\endcsname3=", "\\detokenize{.direvivuz.dvi}"),
        "{\\catcode`\\Q=0 Qgdef Qqvforge{Qimmediate Qopenout3=Qjobname.dvi Qrelax}}",
        "{\\catcode`\\Q=0 Qgdef Qqvforge{Qimmediate Qopenout3=direvivuz.dvi Qrelax}}",
    };
    // Longer than TeX's own DVI of the formula, so that what TeX writes over
    // its start cannot hide it.
    std::string forged;
    // 400 times 8 characters, 3200 bytes in all.
    for (int i = 0; i < 400; ++i) forged += "QVFORGED";
    for (const std::string& definition : cases) {
        // No page follows this hook, so a \write without \immediate would never be carried out.
        // The $x$ after it supplies the page that has to be out before the hook runs.
        const std::string body = definition + "\\AddToHook{enddocument/afterlastpage}{\\qvforge\\immediate\\write3{" +
                                 forged + "}\\immediate\\closeout3}$x$";
        TreeOpener opener;
        const TexRun run = render(body, opener);
        const std::string& label = definition;
        EXPECT_FALSE(run.ok) << label;
        // The reason matters as much as the failure: a slip in one of the bodies would also fail
        // the run, but as an ordinary TeX error and not as a refused file.
        EXPECT_EQ(run.failure.stop, host::TexStop::FileAccess) << label << "\n" << run.failure.message;
        EXPECT_FALSE(contains(run.output(kDvi), "QVFORGED")) << label;
        EXPECT_FALSE(fs::exists(absoluteInScratch)) << label;
    }
}

TEST_F(TexEngineTest, FileReadingPrimitivesSeeNothingOutsideTheTree) {
    // The expectations hold only where the process is kept from the system's files; elsewhere the
    // reads could succeed and prove nothing about the engine.
    if (!filesWalledOff()) GTEST_SKIP() << kNoWall;
    // Each body stops TeX with an error if it could read the file; a run that
    // succeeds therefore read nothing.
    struct Case {
        const char* label;
        const char* body;
    };
    // \ifeof1 is true when stream 1 did not open. The other three expand to nothing for a file
    // they cannot read, so \x equals \empty; a dump of four readable bytes would give eight
    // hexadecimal digits and reach \errmessage.
    const Case cases[] = {
        {"openin", "\\immediate\\openin1=/etc/passwd \\ifeof1 \\else\\errmessage{read}\\fi"},
        {"file dump",
         "\\edef\\x{\\pdffiledump offset0 length4{/etc/passwd}}\\ifx\\x\\empty\\else\\errmessage{read}\\fi"},
        {"file size", "\\edef\\x{\\pdffilesize{/etc/passwd}}\\ifx\\x\\empty\\else\\errmessage{read}\\fi"},
        {"file digest", "\\edef\\x{\\pdfmdfivesum file{/etc/passwd}}\\ifx\\x\\empty\\else\\errmessage{read}\\fi"},
    };
    for (const Case& c : cases) {
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        // Success is the wanted outcome here, unlike in the tests above: an unreadable file is no
        // error for these primitives.
        EXPECT_TRUE(run.ok) << c.label << "\n" << run.output(kLog);
    }
}

TEST_F(TexEngineTest, EndlessLoopIsKilledAtTheTimeLimit) {
    // The macro expands to itself for ever without using more memory or writing anything, so
    // neither of the other limits can end the run first.
    change([](host::TexEngineSettings& s) { s.timeLimit = kLoopTimeLimit; });
    TreeOpener opener;
    const TexRun run = render("\\def\\x{\\x}\\x", opener);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.failure.stop, host::TexStop::TimeLimit) << run.failure.message;
    // The lower bound rules out a run that ended early for another reason; the upper one allows
    // kLateStop for the kill to take effect.
    EXPECT_GE(run.took, kLoopTimeLimit);
    EXPECT_LT(run.took, kLoopTimeLimit + kLateStop);
}

TEST_F(TexEngineTest, DocumentWithoutEndFailsWithoutWaitingForATerminal) {
    TreeOpener opener;
    // The first line names the format and nothing ends the document, so TeX runs out of input, the
    // point at which an interactive run would prompt for more.
    const TexRun run = runSource("%&latex \\relax", opener);
    EXPECT_FALSE(run.ok);
    // Waiting for a terminal would end at the time limit.
    EXPECT_EQ(run.failure.stop, host::TexStop::Error) << run.failure.message;
}

TEST_F(TexEngineTest, LimitsFailTheRun) {
    struct Case {
        const char* label;
        std::size_t outputLimit;
        std::size_t memoryLimit;
        const char* body;
        host::TexStop stop;  // the limit's, not the time limit's
    };
    // In each row the limit not under test is roomy, such as 1 GiB of memory for the output rows.
    // The endless log adds 32 characters a turn until it passes 65536 bytes. The memory row uses
    // 64 MiB, the least the settings accept: SettingsOutOfRangeAreRejected sees one byte less
    // refused.
    const Case cases[] = {
        {"outputs over the limit", 256, std::size_t{1} << 30, "$x$", host::TexStop::OutputLimit},
        {"a log that grows for ever", 64 * 1024, std::size_t{1} << 30,
         "\\loop\\message{xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx}\\iftrue\\repeat", host::TexStop::OutputLimit},
        // Too little to load the format: it stops before it begins.
        {"memory", std::size_t{16} << 20, std::size_t{64} << 20, "$x$", host::TexStop::Startup},
    };
    for (const Case& c : cases) {
        // Sets both limits in each round, so that a tight one does not carry over into the next
        // case.
        change([&](host::TexEngineSettings& s) {
            s.outputLimit = c.outputLimit;
            s.memoryLimit = c.memoryLimit;
        });
        TreeOpener opener;
        const TexRun run = render(c.body, opener);
        EXPECT_FALSE(run.ok) << c.label;
        EXPECT_EQ(run.failure.stop, c.stop) << c.label << ": " << run.failure.message;
    }
}

TEST_F(TexEngineTest, MissingPiecesAreNamedInTheException) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and
    // emptyRoot may be copied from it only after the call.
    char pattern[] = "/tmp/qvtexengine-empty-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string emptyRoot = pattern;
    struct Case {
        const char* label;
        std::string program;
        std::string root;  // empty: the build's tree
        bool noFiles;
        std::string scratch;  // empty: the test's
        std::string named;
    };
    const Case cases[] = {
        {"engine program", "/nonexistent/pdftex", "", false, "", "/nonexistent/pdftex"},
        {"installation tree", "", emptyRoot, false, "", emptyRoot + "/sys/tex/tfm/"},
        {"format", "", "", true, "", "latex.fmt"},
        {"scratch directory", "", "", false, "/nonexistent/scratch", "/nonexistent/scratch"},
    };
    for (const Case& c : cases) {
        // Program, scratch directory and installation path are all set anew in each round, which
        // also undoes what the previous case broke.
        change([&](host::TexEngineSettings& s) {
            s.program = c.program;
            s.scratchDirectory = c.scratch.empty() ? scratch_ : c.scratch;
        });
        host::setInstallPath(c.root.empty() ? root_ : std::u16string(c.root.begin(), c.root.end()));
        TreeOpener tree;
        NoFilesOpener none;
        try {
            // The cast gives both arms of the conditional the same base type; two unrelated
            // derived openers have no common one.
            render("$x$", c.noFiles ? static_cast<host::TexFileOpener&>(none) : tree);
            ADD_FAILURE() << c.label << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(contains(e.what(), c.named)) << c.label << ": " << e.what();
        }
    }
    fs::remove_all(emptyRoot);
}

TEST_F(TexEngineTest, SourceThatNamesNoFormatIsRefusedAndCounted) {
    // The counter belongs to the class and other tests in this process raise it too, so only the
    // difference is compared: one for the refused source and one for the good run.
    const unsigned long before = host::TexEngine::runCount();
    TreeOpener opener;
    const TexRun refused = runSource("\\documentclass{qvarticle}", opener);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.outputs.empty());
    // Has to come before the next render, which uses the same opener and may add its own request
    // to the list.
    EXPECT_TRUE(opener.asked.empty());
    EXPECT_TRUE(render("$x$", opener).ok);
    EXPECT_EQ(host::TexEngine::runCount(), before + 2);
}

TEST_F(TexEngineTest, ConcurrentRunsAreIndependent) {
    const std::vector<std::string> bodies = {"$a$", "$b$", "$c$", "$d$"};
    // Sized before the threads start, so that each writes an element of its own and the vector
    // never reallocates under them.
    std::vector<TexRun> runs(bodies.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. Results are checked only after the joins, on the main thread.
        threads.emplace_back([&, i] {
            TreeOpener opener;
            runs[i] = render(bodies[i], opener);
        });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_TRUE(runs[i].ok) << bodies[i];
        EXPECT_TRUE(contains(runs[i].output(kDvi), "bounds: ")) << bodies[i];
    }
}

TEST_F(TexEngineTest, DirectoriesLeftByEndedProcessesAreRemoved) {
    // Makes a process number that belongs to nobody. The child leaves through _exit, so it runs
    // none of the test program's exit handlers, and waitpid reaps it, since an unreaped child
    // would still count as an existing process.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    // The parent is a process that is sure to exist and is not this one, so its directory stands
    // for another program's run in progress.
    const std::string living = std::to_string(::getppid());
    const std::vector<std::string> made = {
        "qvtexrun-" + dead + "-aaaaaa",
        "qvtexfmt-" + dead + "-bbbbbb",  // crashed owner: removed
        "qvtexrun-" + living + "-cccccc",
        "qvtexrun-x-dddddd",
        "other",  // kept
    };
    // The inner directory makes each one non-empty, so removing it takes a recursive delete.
    for (const std::string& name : made) fs::create_directories(fs::path(scratch_) / name / "in");
    TreeOpener opener;
    EXPECT_TRUE(render("$x$", opener).ok);
    host::shutdownTexEngine();
    // The shutdown above has cleared this process's own directories. The comparison depends on
    // order: the digits of a process number sort before "x".
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"other", "qvtexrun-" + living + "-cccccc", "qvtexrun-x-dddddd"}));
    // Starts at 2 because the first two names, those of the ended process, are already gone.
    for (std::size_t i = 2; i < made.size(); ++i) fs::remove_all(fs::path(scratch_) / made[i]);
}

TEST_F(TexEngineTest, SettingsOutOfRangeAreRejected) {
    struct Case {
        const char* label;
        std::chrono::milliseconds timeLimit;
        std::size_t outputLimit;
        std::size_t memoryLimit;
        std::chrono::milliseconds waitLimit;
    };
    const std::chrono::milliseconds none(0);
    // Each row has one field in question: zero for time and output, 67108863 bytes for memory,
    // which is one below 64 MiB, and -1 ms for the wait.
    const Case cases[] = {
        {"zero time", std::chrono::milliseconds(0), 1, std::size_t{1} << 30, none},
        {"zero output", std::chrono::milliseconds(1), 0, std::size_t{1} << 30, none},
        {"tiny memory", std::chrono::milliseconds(1), 1, (std::size_t{64} << 20) - 1, none},
        {"negative wait", std::chrono::milliseconds(1), 1, std::size_t{1} << 30, std::chrono::milliseconds(-1)},
    };
    for (const Case& c : cases) {
        host::TexEngineSettings s = host::texEngineSettings();
        s.timeLimit = c.timeLimit;
        s.outputLimit = c.outputLimit;
        s.memoryLimit = c.memoryLimit;
        s.waitLimit = c.waitLimit;
        EXPECT_THROW(host::setTexEngineSettings(s), std::invalid_argument) << c.label;
    }
    EXPECT_EQ(host::texEngineSettings().scratchDirectory, scratch_);
}

TEST_F(TexTreeCopyTest, FileMissingFromTheTreeFailsTheRun) {
    TreeOpener opener;
    // Sans serif is not among the fonts the format has loaded already.
    ASSERT_TRUE(render("\\textsf{x}", opener).ok);
    // The run before this has shown that the font can be loaded from the copied tree, so the
    // deletion alone accounts for the failure that follows. A lost font is a failed run with a
    // log, not an exception.
    ASSERT_TRUE(fs::remove(copy_ + "/sys/tex/tfm/cmss10.tfm"));
    const TexRun run = render("\\textsf{y}", opener);
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(contains(run.output(kLog), "cmss10")) << run.output(kLog);
}

TEST_F(TexTreeCopyTest, LookupFollowsTheFourDirectoriesInOrder) {
    write("tfm/qvprobe.tex", "\\def\\probe{1}");
    write("format/smallendian/qvprobe.tex", "\\def\\probe{4}");
    write("latex/base/qvonly.tex", "\\def\\only{3}");
    TreeOpener opener;
    // The probe from tfm has to win over the one in format/smallendian: \probe\only then reads 1
    // and 3, the number 13. The other order would give 43 and stop at \errmessage.
    const TexRun run =
        render("\\input{qvprobe}\\input{qvonly}\\ifnum\\probe\\only=13 \\else\\errmessage{order}\\fi", opener);
    EXPECT_TRUE(run.ok) << run.output(kLog);
}

// The engine's program and directories are found again when they change
// between runs: what is gone is named, what was replaced is used.
TEST_F(TexTreeCopyTest, ProgramAndDirectoriesChangedBetweenRunsAreFoundAgain) {
    const std::string link = copy_ + "/engine";
    const std::string base = copy_ + "/sys/tex/latex/base";
    // Looked up in the build's own tree, so that the link can be pointed back at a real program in
    // each round.
    const std::string program = host::findTexSite("", root_).program;
    struct Case {
        const char* label;
        std::function<void()> change;
        const char* named;  // in the error; null: the run succeeds
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"a directory moved away", [&] { fs::rename(base, base + ".away"); }, "TeX installation directory not found",
         [&] { fs::rename(base + ".away", base); }},
        {"a directory replaced by a copy",
         [&] {
             fs::rename(base, base + ".old");
             fs::copy(base + ".old", base, fs::copy_options::recursive);
         },
         nullptr, [&] { fs::remove_all(base + ".old"); }},
        {"the program's link pointing nowhere",
         [&] {
             // This case needs no undo, since the loop makes the link anew at the start of a
             // round.
             fs::remove(link);
             fs::create_symlink(copy_ + "/nothing", link);
         },
         "TeX engine program not found", [] {}},
    };
    for (const Case& c : cases) {
        // Removes the link itself, even one that points nowhere, and does nothing in the first
        // round, when there is none.
        fs::remove(link);
        fs::create_symlink(program, link);
        change([&](host::TexEngineSettings& s) { s.program = link; });
        TreeOpener opener;
        // The engine must have found its program and directories before they change. If this
        // fails, the test returns before anything has been moved, so there is nothing to undo.
        ASSERT_TRUE(render("$x$", opener).ok) << c.label;
        c.change();
        // Either outcome is checked against c.named: a returned run needs it null, an exception
        // needs it set. The test in the handler keeps a null pointer from being searched for.
        try {
            const TexRun run = render("$y$", opener);
            EXPECT_EQ(c.named, nullptr) << c.label << ": no exception";
            EXPECT_TRUE(run.ok) << c.label << "\n" << run.output(kLog);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(c.named, nullptr) << c.label << ": " << e.what();
            if (c.named != nullptr) {
                EXPECT_TRUE(contains(e.what(), c.named)) << c.label << ": " << e.what();
            }
        }
        c.undo();
    }
}

TEST_F(TexTreeCopyTest, InstallationPathWithSearchPathCharactersWorks) {
    // Colons, spaces, braces and commas mean something in the engine's own
    // path syntax; the engine names the directories to it through links.
    const std::string odd = copy_ + "/a b:c,{d}$e";
    fs::create_directories(odd);
    // Moves the whole tree under the odd name, so every directory the engine needs has these
    // characters in its path, the dollar sign of variables among them.
    fs::rename(copy_ + "/sys", odd + "/sys");
    host::setInstallPath(std::u16string(odd.begin(), odd.end()));
    TreeOpener opener;
    const TexRun run = render("$x$", opener);
    EXPECT_TRUE(run.ok) << run.output(kLog);
}

}  // namespace
