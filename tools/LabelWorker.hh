#pragma once
// Drawing one label as the options ask: to a picture file, to standard output
// or as its extent. A worker holds the renderer objects of one thread.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "render/Renderer.h"
#include "tools/BatchRunner.hh"
#include "tools/LabelOptions.hh"
#include "tools/OutputPath.hh"

namespace qvlabel {

class LabelWorker {
  public:
    // A renderer with the run's TeX font folders and the host's code page.
    // Throws std::runtime_error when FreeType cannot start.
    explicit LabelWorker(const LabelOptions& run);
    ~LabelWorker();
    LabelWorker(const LabelWorker&) = delete;
    LabelWorker& operator=(const LabelWorker&) = delete;

    // Lays the label out and writes its picture (to pictureOut when the output
    // is kStandardStream; null refuses that) and, with extent, its JSON into
    // outcome.out; line is the batch line the JSON names (0: none).
    // Warnings and the reason of a failure go to outcome.messages.
    void draw(const LabelOptions& options, std::ostream* pictureOut, size_t line, LineOutcome& outcome);

    // The files a batch's lines have written, shared by its workers: a
    // picture is then put in place by the outcome's finish step, in input
    // order, and a line whose file an earlier line wrote fails. Null (the
    // default): each picture is put in place at once.
    void shareOutputs(OutputClaims* claims) { claims_ = claims; }
    // Whether each picture file is flushed to the disk before it is put in
    // place (the default), so that after a crash of the machine its name
    // holds the old picture or the whole new one. A batch of many pictures
    // leaves that to the system: the flush costs the disk's write latency per
    // file, more than drawing a formula.
    void flushPictures(bool flush) { flushPictures_ = flush; }

  private:
    std::vector<std::string>* messages_ = nullptr;  // of the label being drawn
    OutputClaims* claims_ = nullptr;
    bool flushPictures_ = true;
    std::unique_ptr<qvrender::Renderer> renderer_;
};

// "warning: " + text, as a message line of an outcome.
std::string warningMessage(const std::string& text);

}  // namespace qvlabel
