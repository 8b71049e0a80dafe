/*
 * Drives DVIParser over byte streams built with DviWriter and checks, in order, the callbacks it
 * makes, each of which RecordingCallbacks turns into one line of text such as "char 7 0 1". Tables
 * of cases cover single commands, commands cut off midway and the limits of the stack and of font
 * names. MovingCallbacks then changes h and v from inside the callbacks, to show that the parser
 * goes on from those cells and not from a copy. Finally, eventsFromListing works out the same
 * lines from a dvitype listing, as a second reckoning to hold sample files against.
 */
#include "qvlatex/DVIParser.h"

#include <climits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qvlatex/support/DviWriter.hh"
#include "qvlatex/support/RecordingCallbacks.hh"
#include "qvlatex/support/TestData.hh"

namespace qvlatex::test {
namespace {

using Events = std::vector<std::string>;

// Gives each stream a sink and a parser of its own, so nothing carries over from one case to the
// next.
Events run(const DviWriter& writer) {
    RecordingCallbacks sink;
    DVIParser(sink).process(*writer.dvi());
    return sink.events;
}

// The usual start of a case. Its bop accounts for the leading "page 0 0" in the expected events;
// the preamble itself reports nothing.
DviWriter page() { return DviWriter().pre().bop(); }

// Expected events read kind, h, v and then the arguments: "rule 0 0 3 7" has height 3 and width 7.
// Font and special lines carry no position.
struct Case {
    const char* label;
    DviWriter dvi;
    Events expected;
};

// Movement commands make no callback, so a row shows their effect through a later setChar. In the
// row on pop, w and x bring h to 3 and y and z bring v to 7 before the push; the inner moves reach
// 28 77, and after the pop w0, x0, y0 and z0 add the restored 1, 2, 3 and 4, giving 6 14.
TEST(DVIParserTest, InterpretsEveryCommand) {
    // The longest name that is still reported; the limits table in the next test goes one byte
    // further.
    const std::string longName(255, 'n');
    // The same operand bytes can be unsigned or signed, depending on the command: 0xFFFFFFFF is
    // character 4294967295 for set4 but font -1 for fnt4.
    const Case cases[] = {
        {"empty data", DviWriter(), {}},
        {"pre bop eop post", page().eop().post(), {"page 0 0"}},
        {"no preamble is required", DviWriter().setChar(65), {"char 0 0 65"}},
        {"characters do not move h", page().setChar(65).setChar(66), {"page 0 0", "char 0 0 65", "char 0 0 66"}},
        {"set1..set4 are unsigned",
         page().set(1, 200).set(2, 0x1234).set(3, 0xABCDEF).set(4, 0xFFFFFFFF),
         {"page 0 0", "wide 0 0 200", "wide 0 0 4660", "wide 0 0 11259375", "wide 0 0 4294967295"}},
        {"put1 is a char, put2..put4 wide",
         page().put(1, 200).put(2, 0xBEEF).put(3, 0x10000).put(4, 0x80000000),
         {"page 0 0", "char 0 0 200", "wide 0 0 48879", "wide 0 0 65536", "wide 0 0 2147483648"}},
        {"set_rule draws and moves", page().setRule(3, 7).setChar(1), {"page 0 0", "rule 0 0 3 7", "char 7 0 1"}},
        {"set_rule without height still moves",
         page().setRule(0, 100).setRule(-1, 5).setChar(1),
         {"page 0 0", "char 105 0 1"}},
        {"set_rule with negative width moves left", page().setRule(5, -20).setChar(1), {"page 0 0", "char -20 0 1"}},
        {"put_rule draws without moving",
         page().putRule(3, 7).putRule(3, 0).putRule(0, 3).setChar(1),
         {"page 0 0", "rule 0 0 3 7", "char 0 0 1"}},
        {"right1..4 sign-extend",
         page()
             .right(1, -1)
             .setChar(1)
             .right(2, -300)
             .setChar(2)
             .right(3, -5)
             .setChar(3)
             .right(4, 100000)
             .setChar(4)
             .right(1, 127)
             .setChar(5),
         {"page 0 0", "char -1 0 1", "char -301 0 2", "char -306 0 3", "char 99694 0 4", "char 99821 0 5"}},
        {"down1..4 sign-extend",
         page().down(1, -128).setChar(1).down(2, 32767).setChar(2).down(3, -8388608).setChar(3).down(4, -1).setChar(4),
         {"page 0 0", "char 0 -128 1", "char 0 32639 2", "char 0 -8355969 3", "char 0 -8355970 4"}},
        {"w x y z registers",
         page().w(1, 3).w(0).x(2, -10).x(0).y(3, 5).y(0).z(4, -7).z(0).setChar(1),
         {"page 0 0", "char -14 -4 1"}},
        {"pop restores all six registers",
         page()
             .w(1, 1)
             .x(1, 2)
             .y(1, 3)
             .z(1, 4)
             .push()
             .right(3, -5)
             .w(1, 10)
             .x(1, 20)
             .y(1, 30)
             .z(1, 40)
             .setChar(1)
             .pop()
             .w(0)
             .x(0)
             .y(0)
             .z(0)
             .setChar(2),
         {"page 0 0", "char 28 77 1", "char 6 14 2"}},
        {"nested push and pop",
         page().right(1, 1).push().right(1, 2).push().right(1, 4).pop().setChar(1).pop().setChar(2),
         {"page 0 0", "char 3 0 1", "char 1 0 2"}},
        {"32-bit wrap-around",
         page().right(4, INT_MAX).right(1, 1).down(4, INT_MIN).down(1, -1).setChar(1),
         {"page 0 0", "char -2147483648 2147483647 1"}},
        {"font selection",
         page().fntNum(0).fntNum(63).fnt(1, 255).fnt(2, 0x1234).fnt(3, 0xFFFFFF).fnt(4, 0xFFFFFFFF),
         {"page 0 0", "font 0", "font 63", "font 255", "font 4660", "font 16777215", "font -1"}},
        {"font definitions",
         page()
             .fntDef(1, 200, 655360, 655360, "", "cmr10")
             .fntDef(2, 0x1234, 786432, 655360, "", "cmbx10")
             .fntDef(3, 0xFFFFFF, 1, 2, "", "x")
             .fntDef(4, 0xFFFFFFFE, -1, 0, "", "y")
             .fntDef(1, 7, 5, 6, "/fonts/", "cmmi10")
             .fntDef(1, 8, 5, 6, "", "")
             .fntDef(1, 9, 5, 6, "", longName),
         {"page 0 0", "def 200 cmr10 655360 655360", "def 4660 cmbx10 786432 655360", "def 16777215 x 1 2",
          "def -2 y -1 0", "def 7 /fonts/cmmi10 5 6", "def 8  5 6", "def 9 " + longName + " 5 6"}},
        {"specials point into the data",
         page().xxx(1, "abc").setChar(1).xxx(2, "de").xxx(3, "").xxx(4, "fgh").setChar(2),
         {"page 0 0", "special abc", "char 0 0 1", "special de", "special ", "special fgh", "char 0 0 2"}},
        {"undefined opcodes and nop are skipped",
         page().byte(250).byte(251).byte(252).byte(253).byte(254).byte(255).nop().setChar(1),
         {"page 0 0", "char 0 0 1"}},
        {"the preamble comment is skipped", DviWriter().pre("AB\x80").setChar(1), {"char 0 0 1"}},
        {"bop operands are skipped",
         DviWriter().byte(139).text(std::string(44, 'A')).setChar(1),
         {"page 0 0", "char 0 0 1"}},
        {"bop resets the registers",
         page().right(1, 5).down(1, 6).w(1, 3).x(1, 3).y(1, 3).z(1, 3).bop().w(0).x(0).y(0).z(0).setChar(1),
         {"page 0 0", "page 0 0", "char 0 0 1"}},
        {"bop empties the stack", page().push().bop().pop().setChar(1), {"page 0 0", "page 0 0"}},
        {"eop keeps the stack", page().push().right(1, 5).eop().pop().setChar(1), {"page 0 0", "char 0 0 1"}},
        {"post ends the walk", page().setChar(1).post().setChar(2), {"page 0 0", "char 0 0 1"}},
        {"post_post ends the walk", page().setChar(1).postPost().setChar(2).post(), {"page 0 0", "char 0 0 1"}},
        {"data may end without post", page().setChar(1), {"page 0 0", "char 0 0 1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.dvi), c.expected) << c.label;
}

// Malformed data: interpretation ends at the first command that cannot be
// carried out in full, with no call for it; everything before it was reported.
TEST(DVIParserTest, StopsAtTheFirstCommandThatCannotBeCompleted) {
    struct Truncated {
        const char* label;
        DviWriter command;
        size_t keep;  // bytes of the command left in the data
    };
    // The count in keep includes the opcode: set2 takes three bytes, so keeping 2 leaves one of
    // its two operand bytes. The "fnt_def1 name" row keeps the 16 fixed bytes and four of the six
    // name bytes.
    const Truncated cases[] = {
        {"set2 operand", DviWriter().set(2, 0x1234), 2},
        {"set4 operand", DviWriter().set(4, 1), 4},
        {"put1 operand", DviWriter().put(1, 65), 1},
        {"put3 operand", DviWriter().put(3, 65), 3},
        {"set_rule operands", DviWriter().setRule(1, 1), 8},
        {"put_rule operands", DviWriter().putRule(1, 1), 5},
        {"bop counts", DviWriter().bop(), 44},
        {"right4 operand", DviWriter().right(4, 1), 3},
        {"w2 operand", DviWriter().w(2, 1), 2},
        {"x3 operand", DviWriter().x(3, 1), 1},
        {"down1 operand", DviWriter().down(1, 1), 1},
        {"y4 operand", DviWriter().y(4, 1), 4},
        {"z2 operand", DviWriter().z(2, 1), 1},
        {"fnt2 operand", DviWriter().fnt(2, 1), 2},
        {"xxx1 length", DviWriter().xxx(1, "abc"), 1},
        {"xxx4 length", DviWriter().xxx(4, "abc"), 3},
        {"xxx1 text", DviWriter().xxx(1, "abc"), 4},
        {"fnt_def1 sizes", DviWriter().fntDef(1, 1, 2, 3, "", "cmr10"), 12},
        {"fnt_def4 name lengths", DviWriter().fntDef(4, 1, 2, 3, "", "cmr10"), 18},
        {"fnt_def1 name", DviWriter().fntDef(1, 1, 2, 3, "a", "cmr10"), 20},
        {"pre fixed part", DviWriter().pre(), 13},
        {"pre comment", DviWriter().pre("comment"), 20},
    };
    // A complete page and character come first, so the expected events prove both that earlier
    // commands were reported and that the cut one was not.
    for (const Truncated& c : cases) {
        DviWriter dvi = page().setChar(1);
        // Taken before the command is appended, since keep counts from here.
        const size_t before = dvi.size();
        for (unsigned char b : c.command.bytes()) dvi.byte(b);
        RecordingCallbacks sink;
        DVIParser(sink).process(*dvi.dvi(before + c.keep));
        EXPECT_EQ(sink.events, (Events{"page 0 0", "char 0 0 1"})) << c.label;
    }

    // Area and name each fit their own length byte, but together they make 256 bytes, one more
    // than longName.
    const std::string tooLong(128, 'n');
    // These commands are not cut short in their fixed parts; what they ask for cannot be done. The
    // last row is an xxx4 (opcode 242) that announces 4294967295 bytes when two follow. In the
    // first two rows the missing char 2 shows that the walk ended there instead of skipping the
    // bad command.
    const Case limits[] = {
        {"pop on an empty stack", page().setChar(1).pop().setChar(2), {"page 0 0", "char 0 0 1"}},
        {"font name of 256 bytes",
         page().setChar(1).fntDef(1, 5, 1, 1, tooLong, tooLong).setChar(2),
         {"page 0 0", "char 0 0 1"}},
        {"special longer than the data",
         page().setChar(1).byte(242).operand(0xFFFFFFFF, 4).text("ab"),
         {"page 0 0", "char 0 0 1"}},
    };
    for (const Case& c : limits) EXPECT_EQ(run(c.dvi), c.expected) << c.label;
}

// The 170th push still works, and the 171st ends the walk like any other command that cannot be
// carried out.
TEST(DVIParserTest, StackHoldsExactly170Levels) {
    DviWriter full = page();
    // Each push saves a different h, from 0 to 169, so h is 170 at the first character and the
    // last pop brings back the 0 that was saved first.
    for (int i = 1; i <= 170; ++i) full.push().right(1, 1);
    full.setChar(1);
    for (int i = 0; i < 170; ++i) full.pop();
    full.setChar(2);
    EXPECT_EQ(run(full), (Events{"page 0 0", "char 170 0 1", "char 0 0 2"}));

    DviWriter over = page();
    for (int i = 0; i < 170; ++i) over.push();
    // The first character proves that all 170 pushes were accepted; the missing second one shows
    // that the next push was not.
    over.setChar(1).push().setChar(2);
    EXPECT_EQ(run(over), (Events{"page 0 0", "char 0 0 1"}));
}

// With a null pointer the length of 5 must count for nothing: no read and no event.
TEST(DVIParserTest, NullBytesWithALengthAreEmpty) {
    DVI dvi;
    dvi.setDataAndLength(nullptr, 5);
    RecordingCallbacks sink;
    DVIParser(sink).process(dvi);
    EXPECT_THAT(sink.events, ::testing::IsEmpty());
}

// A sink that moves the current position through the cells it got at bop.
class MovingCallbacks : public RecordingCallbacks {
  public:
    // Added to h after a character or a rule, and to v after a special. At zero the position is
    // left alone.
    int charAdvance = 0, ruleAdvance = 0, specialDown = 0;
    // Added to h and v at each bop, after the page event is recorded.
    int pageH = 0, pageV = 0;

    // The base goes first, so the event still says "page 0 0" when an offset is set. The
    // references lead to the parser's own position, so the first command of the page starts from
    // the sum.
    void beginPage(int& h, int& v) override {
        RecordingCallbacks::beginPage(h, v);
        h += pageH;
        v += pageV;
    }
    // The parameter h is a plain value and hides the member of the same name. The member points to
    // the parser's cell, so the move has to be written through this->h.
    void drawChar(int h, int v, unsigned char c) override {
        RecordingCallbacks::drawChar(h, v, c);
        *this->h += charAdvance;
    }
    void drawWideChar(int h, int v, unsigned int c) override {
        RecordingCallbacks::drawWideChar(h, v, c);
        *this->h += charAdvance;
    }
    // For a set_rule the parser adds the rule's width after this returns, on top of the advance
    // made here.
    void drawRule(int h, int v, int a, int b) override {
        RecordingCallbacks::drawRule(h, v, a, b);
        *this->h += ruleAdvance;
    }
    void doSpecial(const unsigned char* bytes, int length) override {
        RecordingCallbacks::doSpecial(bytes, length);
        *this->v += specialDown;
    }
};

TEST(DVIParserTest, CallbacksMoveThePositionThroughTheirCells) {
    struct MoveCase {
        const char* label;
        // The rows fill these by position, so the order here is the order of the five numbers in
        // each row.
        int charAdvance, ruleAdvance, specialDown, pageH, pageV;
        DviWriter dvi;
        Events expected;
    };
    // In the rule row the callback adds 1000 to h and set_rule then adds its width of 5, hence
    // 1005; put_rule adds no width, hence 2005. A parser that computed the new h from the value
    // before the callback would lose the 1000. In the push row the saved h is 7, the character
    // moves it to 17, and the pop returns to 7.
    const MoveCase cases[] = {
        {"drawChar adds a width",
         10,
         0,
         0,
         0,
         0,
         page().setChar(65).setChar(66).put(1, 67).setChar(68),
         {"page 0 0", "char 0 0 65", "char 10 0 66", "char 20 0 67", "char 30 0 68"}},
        {"drawWideChar adds a width",
         7,
         0,
         0,
         0,
         0,
         page().set(1, 200).set(2, 300).put(4, 5).setChar(1),
         {"page 0 0", "wide 0 0 200", "wide 7 0 300", "wide 14 0 5", "char 21 0 1"}},
        {"beginPage moves the start",
         0,
         0,
         0,
         100,
         200,
         page().setChar(1).right(1, 1).setChar(2),
         {"page 0 0", "char 100 200 1", "char 101 200 2"}},
        {"set_rule moves from the moved h",
         0,
         1000,
         0,
         0,
         0,
         page().setRule(1, 5).setChar(1).putRule(1, 5).setChar(2),
         {"page 0 0", "rule 0 0 1 5", "char 1005 0 1", "rule 1005 0 1 5", "char 2005 0 2"}},
        {"doSpecial moves v", 0, 0, 3, 0, 0, page().xxx(1, "s").setChar(1), {"page 0 0", "special s", "char 0 3 1"}},
        {"push saves the moved position",
         10,
         0,
         0,
         7,
         0,
         page().push().setChar(1).pop().setChar(2),
         {"page 0 0", "char 7 0 1", "char 7 0 2"}},
    };
    for (const MoveCase& c : cases) {
        MovingCallbacks sink;
        sink.charAdvance = c.charAdvance;
        sink.ruleAdvance = c.ruleAdvance;
        sink.specialDown = c.specialDown;
        sink.pageH = c.pageH;
        sink.pageV = c.pageV;
        DVIParser(sink).process(*c.dvi.dvi());
        EXPECT_EQ(sink.events, c.expected) << c.label;
    }
}

// The stream has no bop, so the reset has to come from process itself: with h left at 5, the
// second run would report its character at 10. The stream also ends with a level still pushed.
TEST(DVIParserTest, EachProcessStartsAfresh) {
    const auto dvi = DviWriter().right(1, 5).push().setChar(1).dvi();
    RecordingCallbacks sink;
    DVIParser parser(sink);
    parser.process(*dvi);
    parser.process(*dvi);
    EXPECT_EQ(sink.events, (Events{"char 5 0 1", "char 5 0 1"}));
}

// The events a dvitype listing implies, with h and v taken from the movement
// commands alone (the interpreter adds no character widths).
Events eventsFromListing(const std::string& listing) {
    Events events;
    // The registers are tracked here without any help from the parser, so a mistake in its
    // arithmetic shows up as a difference.
    int32_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
    std::vector<std::vector<int32_t>> stack;
    // Captures by reference, so each call gives the position at that moment.
    const auto at = [&] { return std::to_string(h) + " " + std::to_string(v); };
    // Splits a line into command name, trailing digits and the rest: "12: right3 -5" gives
    // "right", "3" and "-5". The name is matched lazily; a greedy match would swallow the digits
    // and leave the suffix empty.
    const std::regex command(R"(^\d+: (\w+?)(\d*)(?: (.*))?$)");
    std::istringstream lines(listing);
    std::string line;
    // Trailing spaces are cut because the xxx and fntdef branches copy the end of the line into
    // the event, where a stray space would make the comparison fail.
    while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::smatch m;
        // Lines that do not have the form of a numbered command are passed over.
        if (!std::regex_match(line, m, command)) continue;
        const std::string name = m[1], suffix = m[2], rest = m[3];
        // Reads the leading integer and ignores what follows it. The 64-bit type is needed for
        // set4, whose operand can be as large as 4294967295.
        const long long arg = rest.empty() ? 0 : std::atoll(rest.c_str());
        if (name == "beginning") {
            h = v = w = x = y = z = 0;
            stack.clear();
            events.push_back("page " + at());
        } else if (name == "push") {
            // The order must match the one in which the pop branch reads the values back.
            stack.push_back({h, v, w, x, y, z});
        } else if (name == "pop") {
            // A reference into the stack, so all six values are copied out before pop_back
            // destroys the entry. The listing must have a push for each pop.
            const auto& top = stack.back();
            h = top[0], v = top[1], w = top[2], x = top[3], y = top[4], z = top[5];
            stack.pop_back();
        } else if (name == "setchar") {
            events.push_back("char " + at() + " " + suffix);
        } else if (name == "set" || name == "put") {
            // Only put1 counts as a narrow character; set1 is reported as wide, as the parser
            // does.
            events.push_back((name == "put" && suffix == "1" ? "char " : "wide ") + at() + " " + std::to_string(arg));
        } else if (name == "setrule" || name == "putrule") {
            // Both stay 0 if the text does not match. A rule without positive height and width
            // gives no event, but setrule still moves: height 0 and width 100 add 100 to h
            // silently.
            int32_t a = 0, b = 0;
            std::sscanf(rest.c_str(), "height %d, width %d", &a, &b);
            if (a > 0 && b > 0) events.push_back("rule " + at() + " " + std::to_string(a) + " " + std::to_string(b));
            if (name == "setrule") h += b;
        } else if (name == "right") {
            h += int32_t(arg);
        } else if (name == "down") {
            v += int32_t(arg);
        } else if (name == "w" || name == "x" || name == "y" || name == "z") {
            // The reference picks the register that the command names. The suffix 0 repeats the
            // stored distance, while 1 to 4 store a new one first; w and x then move h, y and z
            // move v.
            int32_t& reg = name == "w" ? w : name == "x" ? x : name == "y" ? y : z;
            if (suffix != "0") reg = int32_t(arg);
            (name == "w" || name == "x" ? h : v) += reg;
        } else if (name == "fntdef") {
            // The number and the text after it are joined again with a single space: "5: cmr10"
            // becomes "def 5 cmr10".
            const size_t colon = rest.find(": ");
            events.push_back("def " + rest.substr(0, colon) + " " + rest.substr(colon + 2));
        } else if (name == "fntnum") {
            events.push_back("font " + suffix);
        } else if (name == "fnt") {
            // Here the digits in the name are only the operand's size, so the font number comes
            // from the argument, unlike fntnum, which has it in its name.
            events.push_back("font " + std::to_string(arg));
        } else if (name == "xxx") {
            // Drops the one character on each side that encloses the special's text in the
            // listing.
            events.push_back("special " + rest.substr(1, rest.size() - 2));
        }
    }
    return events;
}

TEST(DVIParserTest, MatchesTheDvitypeListingOfRealFiles) {
    for (const SampleBox& sample : sampleBoxes()) {
        const Events expected = eventsFromListing(readDataFile(sample.name + ".typ"));
        // Guards against an empty comparison: a listing whose lines the pattern did not recognise
        // would yield next to no expected events.
        ASSERT_GE(expected.size(), 8u) << sample.name;
        RecordingCallbacks sink(false);
        DVIParser(sink).process(*loadDvi(sample.name + ".dvi"));
        EXPECT_EQ(sink.events, expected) << sample.name;
    }
}

}  // namespace
}  // namespace qvlatex::test
