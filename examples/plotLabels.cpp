// Draws a small plot with the renderer's public API, placing every label by
// the metrics the renderer reports: tick labels centred under their ticks and
// right-aligned beside them, the digits' cap height centred on a y tick, an
// axis title turned by 90 degrees beside the widest tick label, and a legend
// whose entries are LaTeX formulas set on the legend's line samples. The
// labels are laid out once, in points (72 dpi), and drawn into a PNG at twice
// that resolution and into a PDF page.
//
//     plot-labels [FILE.png | FILE.pdf ...]     (default: plot.png plot.pdf)

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "render/Renderer.h"

namespace {

using qvrender::Label;
using qvrender::LabelRequest;

// The page in points, and the plot's spacing.
const double kPageWidth = 420, kPageHeight = 300;
const double kTick = 4, kGap = 3, kMargin = 12;
const double kPngScale = 2;  // PNG pixels per point
const double kTau = 4;       // decay time of the plotted signal

double signal(double t) { return std::sin(2.2 * t) * std::exp(-t / kTau); }

struct Placed {
    std::unique_ptr<Label> label;
    double x = 0, y = 0;  // anchor, points
};

class Plot {
  public:
    explicit Plot(qvrender::Renderer& renderer) : renderer_(renderer) {}

    // Lays every label out and places the axes around them; false with a
    // message when a label cannot be laid out.
    bool layOut(std::string& error) {
        LabelRequest tick = text("0");
        // x ticks: centred on the tick, the digits' tops a gap below it.
        std::vector<std::unique_ptr<Label>> xTicks, yTicks;
        for (int t = 0; t <= 10; t += 2) {
            tick.lines = {std::to_string(t)};
            tick.halign = qvtex::TexHorzAlignCenter;
            if (!add(tick, xTicks, error)) return false;
        }
        // y ticks: right-aligned, with a true minus sign.
        for (int i = -2; i <= 2; ++i) {
            char value[16];
            std::snprintf(value, sizeof value, "%.1f", std::abs(i * 0.5));
            tick.lines = {std::string(i < 0 ? "\xE2\x88\x92" : "") + value};
            tick.halign = qvtex::TexHorzAlignRight;
            if (!add(tick, yTicks, error)) return false;
        }
        double widest = 0;
        for (const auto& l : yTicks) widest = std::max(widest, l->geometry().bounds.right - l->geometry().bounds.left);

        // The y title turned to read upwards; its upright bottom faces the
        // axis, so bottom alignment puts its descenders a gap from the ticks.
        LabelRequest yTitle = text("Amplitude A_0 [mV]");
        yTitle.size = 11;
        yTitle.angle = 90;
        yTitle.halign = qvtex::TexHorzAlignCenter;
        yTitle.valign = qvtex::TexVertAlignBottom;
        std::unique_ptr<Label> yLabel = make(yTitle, error);
        if (!yLabel) return false;
        const qvrender::LabelBounds& yb = yLabel->geometry().bounds;

        LabelRequest xTitle = text("Time t [s]");
        xTitle.size = 11;
        xTitle.halign = qvtex::TexHorzAlignCenter;
        xTitle.valign = qvtex::TexVertAlignTop;
        std::unique_ptr<Label> xLabel = make(xTitle, error);
        if (!xLabel) return false;

        // The plot area: what is left once the labels have their room. Below
        // the x axis: the tick, a gap, the digits from their cap line down to
        // the bounds' bottom, a gap, the title.
        const qvrender::LabelGeometry& xt = xTicks[0]->geometry();
        const double belowTicks = xt.capHeight + xt.bounds.bottom;
        const qvrender::LabelBounds xb = xLabel->geometry().bounds;
        const double xTitleHeight = xb.bottom - xb.top;
        left_ = kMargin + (yb.right - yb.left) + kGap + widest + kGap + kTick;
        right_ = kPageWidth - kMargin - 8;
        top_ = kMargin;
        bottom_ = kPageHeight - kMargin - xTitleHeight - kGap - belowTicks - kGap - kTick;

        for (size_t i = 0; i < xTicks.size(); ++i) {
            const double cap = xTicks[i]->geometry().capHeight;
            placed_.push_back({std::move(xTicks[i]), xAt(2.0 * i), bottom_ + kTick + kGap + cap});
        }
        for (size_t i = 0; i < yTicks.size(); ++i) {
            const double cap = yTicks[i]->geometry().capHeight;
            placed_.push_back({std::move(yTicks[i]), left_ - kTick - kGap, yAt(-1.0 + 0.5 * i) + cap / 2});
        }
        placed_.push_back({std::move(yLabel), left_ - kTick - kGap - widest - kGap - yb.right, (top_ + bottom_) / 2});
        placed_.push_back(
            {std::move(xLabel), (left_ + right_) / 2, bottom_ + kTick + kGap + belowTicks + kGap - xb.top});
        return layOutLegend(error);
    }

    // Draws the plot with one user unit per point.
    void draw(cairo_t* cr) const {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_line_width(cr, 0.8);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, left_, top_, right_ - left_, bottom_ - top_);
        for (int t = 0; t <= 10; t += 2) {
            cairo_move_to(cr, xAt(t), bottom_);
            cairo_line_to(cr, xAt(t), bottom_ + kTick);
        }
        for (int i = -2; i <= 2; ++i) {
            cairo_move_to(cr, left_, yAt(i * 0.5));
            cairo_line_to(cr, left_ - kTick, yAt(i * 0.5));
        }
        cairo_stroke(cr);
        curve(cr, signal, 0.1, 0.35, 0.7, false);
        curve(
            cr, [](double t) { return std::exp(-t / kTau); }, 0.8, 0.3, 0.1, true);
        curve(
            cr, [](double t) { return -std::exp(-t / kTau); }, 0.8, 0.3, 0.1, true);

        // The legend's frame and line samples, then every label.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, legend_.left, legend_.top, legend_.right - legend_.left, legend_.bottom - legend_.top);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
        for (const Sample& s : samples_) {
            cairo_set_source_rgb(cr, s.red, s.green, s.blue);
            cairo_set_line_width(cr, 1.2);
            if (s.dashed) cairo_set_dash(cr, kDash, 2, 0);
            cairo_move_to(cr, s.x0, s.y);
            cairo_line_to(cr, s.x1, s.y);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        for (const Placed& p : placed_) p.label->draw(cr, p.x, p.y);
    }

  private:
    struct Sample {
        double x0, x1, y;
        double red, green, blue;
        bool dashed;
    };
    static constexpr double kDash[2] = {3, 2};

    LabelRequest text(const std::string& line) const {
        LabelRequest r;
        r.lines = {line};
        r.font = "DejaVu Sans";
        r.size = 9;
        r.dpi = 72;  // one device unit per point: the layout holds for any output
        return r;
    }

    std::unique_ptr<Label> make(const LabelRequest& r, std::string& error) {
        std::unique_ptr<Label> label = renderer_.layOut(r, error);
        if (!label) error = "\"" + r.lines[0] + "\": " + error;
        return label;
    }

    bool add(const LabelRequest& r, std::vector<std::unique_ptr<Label>>& to, std::string& error) {
        std::unique_ptr<Label> label = make(r, error);
        if (!label) return false;
        to.push_back(std::move(label));
        return true;
    }

    // Two entries, each a line sample and a LaTeX formula whose x-height is
    // centred on it, in a frame at the plot's top right.
    bool layOutLegend(std::string& error) {
        struct Entry {
            const char* formula;
            double red, green, blue;
            bool dashed;
        };
        const Entry entries[] = {
            {"$A(t) = \\sin(\\omega t)\\,e^{-t/\\tau}$", 0.1, 0.35, 0.7, false},
            {"$\\pm e^{-t/\\tau}$, $\\tau = 4\\,\\mathrm{s}$", 0.8, 0.3, 0.1, true},
        };
        const double sampleLength = 22, pad = 5;
        std::vector<std::unique_ptr<Label>> labels;
        double width = 0, height = 0;
        for (const Entry& e : entries) {
            LabelRequest r = text(e.formula);
            r.engine = qvrender::Engine::Latex;
            std::unique_ptr<Label> label = make(r, error);
            if (!label) return false;
            const qvrender::LabelBounds& b = label->geometry().bounds;
            width = std::max(width, b.right - b.left);
            height += b.bottom - b.top + pad;
            labels.push_back(std::move(label));
        }
        legend_.right = right_ - 6;
        legend_.top = top_ + 6;
        legend_.left = legend_.right - pad - sampleLength - pad - width - pad;
        legend_.bottom = legend_.top + pad + height;
        double y = legend_.top + pad;
        for (size_t i = 0; i < labels.size(); ++i) {
            const qvrender::LabelGeometry& g = labels[i]->geometry();
            const double baseline = y - g.bounds.top;
            const double textX = legend_.left + pad + sampleLength + pad;
            samples_.push_back({legend_.left + pad, legend_.left + pad + sampleLength, baseline - g.xHeight / 2,
                                entries[i].red, entries[i].green, entries[i].blue, entries[i].dashed});
            placed_.push_back({std::move(labels[i]), textX - g.bounds.left, baseline});
            y += g.bounds.bottom - g.bounds.top + pad;
        }
        return true;
    }

    void curve(cairo_t* cr, double (*f)(double), double red, double green, double blue, bool dashed) const {
        cairo_save(cr);
        cairo_rectangle(cr, left_, top_, right_ - left_, bottom_ - top_);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, red, green, blue);
        cairo_set_line_width(cr, 1.2);
        if (dashed) cairo_set_dash(cr, kDash, 2, 0);
        for (int i = 0; i <= 400; ++i) {
            const double t = i * 10.0 / 400;
            if (i == 0)
                cairo_move_to(cr, xAt(t), yAt(f(t)));
            else
                cairo_line_to(cr, xAt(t), yAt(f(t)));
        }
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    double xAt(double t) const { return left_ + (right_ - left_) * t / 10; }
    double yAt(double v) const { return bottom_ - (bottom_ - top_) * (v + 1.2) / 2.4; }

    qvrender::Renderer& renderer_;
    std::vector<Placed> placed_;
    std::vector<Sample> samples_;
    qvrender::LabelBounds legend_;
    double left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool write(const Plot& plot, const std::string& file, std::string& error) {
    cairo_surface_t* surface = nullptr;
    const bool png = endsWith(file, ".png");
    if (png)
        surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kPageWidth * kPngScale), int(kPageHeight * kPngScale));
    else if (endsWith(file, ".pdf"))
        surface = cairo_pdf_surface_create(file.c_str(), kPageWidth, kPageHeight);
    if (!surface) {
        error = file + ": the name must end in .png or .pdf";
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    if (png) cairo_scale(cr, kPngScale, kPngScale);
    plot.draw(cr);
    cairo_destroy(cr);
    cairo_status_t status = png ? cairo_surface_write_to_png(surface, file.c_str()) : CAIRO_STATUS_SUCCESS;
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) error = file + ": " + cairo_status_to_string(status);
    return status == CAIRO_STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) files = {"plot.png", "plot.pdf"};
    qvrender::RendererSettings settings;
    settings.warnings = [](const std::string& line) { std::cerr << "warning: " << line << "\n"; };
    qvrender::Renderer renderer(std::move(settings));
    Plot plot(renderer);
    std::string error;
    if (!plot.layOut(error)) {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    int status = 0;
    for (const std::string& file : files) {
        if (write(plot, file, error)) {
            std::cout << file << "\n";
        } else {
            std::cerr << "error: " << error << "\n";
            status = 1;
        }
    }
    return status;
}
