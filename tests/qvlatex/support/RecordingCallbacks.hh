#pragma once
// A DVI sink that writes every event down as one line of text.

#include <string>
#include <vector>

#include "qvlatex/DVIParser.h"

namespace qvlatex::test {

class RecordingCallbacks : public DVICallbacks {
  public:
    // Without font sizes, makeFont is written "def k name" (what a dvitype
    // listing shows of a definition).
    explicit RecordingCallbacks(bool fontSizes = true) : fontSizes_(fontSizes) {}

    void drawChar(int h, int v, unsigned char c) override { add("char " + at(h, v) + " " + std::to_string(c)); }
    void drawWideChar(int h, int v, unsigned int c) override { add("wide " + at(h, v) + " " + std::to_string(c)); }
    void setFont(int k) override { add("font " + std::to_string(k)); }
    void drawRule(int h, int v, int a, int b) override {
        add("rule " + at(h, v) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    void beginPage(int& h, int& v) override {
        add("page " + at(h, v));
        this->h = &h;
        this->v = &v;
    }
    void makeFont(const char* name, int k, int s, int d) override {
        std::string line = "def " + std::to_string(k) + " " + name;
        if (fontSizes_) line += " " + std::to_string(s) + " " + std::to_string(d);
        add(line);
    }
    void doSpecial(const unsigned char* bytes, int length) override {
        add("special " + std::string(reinterpret_cast<const char*>(bytes), size_t(length)));
    }

    std::vector<std::string> events;
    // The position cells handed out by the last beginPage.
    int* h = nullptr;
    int* v = nullptr;

  private:
    static std::string at(int h, int v) { return std::to_string(h) + " " + std::to_string(v); }
    void add(std::string line) { events.push_back(std::move(line)); }
    bool fontSizes_;
};

}  // namespace qvlatex::test
