#pragma once
// Interpreting DVI bytes as a stream of events on a caller's sink.

#include "qvgraphics_export.h"
#include "qvlatex/DVI.h"

namespace qvlatex {

// The events of a DVI stream. Positions and sizes are DVI units exactly as they
// stand in the data (the preamble's scaling is never applied). The interpreter
// never moves h for a character: a sink that wants a character's width added
// adds it to h through the reference it received in beginPage.
class QVGRAPHICS_EXPORT DVICallbacks {
  public:
    DVICallbacks();
    DVICallbacks(const DVICallbacks&);
    DVICallbacks& operator=(const DVICallbacks&);
    virtual ~DVICallbacks();

    // set_char_0..127 and put1.
    virtual void drawChar(int h, int v, unsigned char c) = 0;
    // set1..set4 and put2..put4.
    virtual void drawWideChar(int h, int v, unsigned int c) = 0;
    // fnt_num_0..63 and fnt1..fnt4.
    virtual void setFont(int k) = 0;
    // set_rule and put_rule with a positive height a and width b.
    virtual void drawRule(int h, int v, int a, int b) = 0;
    // bop, after all registers were set to 0. The references stay valid until
    // process returns; whatever the sink writes through them is the position
    // the next command starts from.
    virtual void beginPage(int& h, int& v) = 0;
    // fnt_def1..4: name is the directory and name parts joined and
    // zero-terminated, valid only during the call; s scale, d design size.
    virtual void makeFont(const char* name, int k, int s, int d) = 0;
    // xxx1..4: the special's text inside the DVI's own bytes, not terminated;
    // valid until process returns.
    virtual void doSpecial(const unsigned char* bytes, int length) = 0;
};

// A sink that ignores every event; derive from it to handle only a few.
class QVGRAPHICS_EXPORT NullDVICallbacks : public DVICallbacks {
  public:
    NullDVICallbacks();
    NullDVICallbacks(const NullDVICallbacks&);
    NullDVICallbacks& operator=(const NullDVICallbacks&);
    ~NullDVICallbacks() override;

    void drawChar(int h, int v, unsigned char c) override;
    void drawWideChar(int h, int v, unsigned int c) override;
    void setFont(int k) override;
    void drawRule(int h, int v, int a, int b) override;
    void beginPage(int& h, int& v) override;
    void makeFont(const char* name, int k, int s, int d) override;
    void doSpecial(const unsigned char* bytes, int length) override;
};

class QVGRAPHICS_EXPORT DVIParser {
  public:
    // Keeps a reference to callbacks, which must outlive every process call.
    explicit DVIParser(DVICallbacks& callbacks);

    // Walks dvi once from its first byte, calling the sink in the order of the
    // commands, and returns at post or post_post. Nothing is validated and
    // nothing is reported; the call allocates nothing. Malformed data is never
    // read or written beyond its bounds: interpretation ends, without a call
    // for it, at the first command that cannot be carried out in full (its
    // operands or text run past the end of the bytes, a push finds the
    // 1024-integer stack full, a pop finds it empty, or a font name is longer
    // than 255 bytes).
    void process(const DVI& dvi);

  private:
    DVICallbacks& callbacks;
};

}  // namespace qvlatex
