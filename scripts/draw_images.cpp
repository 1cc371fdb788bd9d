// Draws the tool's images into the folder given (default: this file's folder).
// Build and run once when a picture changes; the results are committed:
//   g++ -std=c++20 -fPIC scripts/draw_images.cpp -o /tmp/draw_images \
//       $(pkg-config --cflags --libs Qt6Gui) && QT_QPA_PLATFORM=offscreen /tmp/draw_images img

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Palette shared by every image below: two greys for bars and backgrounds, green for marks and
// glyphs, orange only for the update button, and white for text.
const QColor kGrey("#2b3b46");
const QColor kGreyLight("#4a5d6b");
const QColor kGreen("#99ff00");
const QColor kOrange("#FF5E00");
const QColor kWhite("#ffffff");

// With spacing 0 the font keeps its default letter spacing; any other value is set as an absolute
// pixel gap between letters.
QFont font(int pixel_size, bool bold, double spacing = 0) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// Premultiplied ARGB keeps the alpha channel, so a canvas left unpainted saves as fully
// transparent, which the blank platform and dummy button images rely on.
QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// A failed save is only reported on stderr; the remaining images are still drawn and written.
void save(const QImage& image, const QString& path) {
    if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The maker's mark: a green chevron "V" with a white stroke beside it.
void draw_mark(QPainter& p, QRectF box, QColor main, QColor accent) {
    // Every vertex is a fraction of the box, so the same mark scales from the 52×48 logo box down
    // to the 22×19 icon box. The outline runs along the top edge, dips to an inner apex at 50%
    // width and 62% height, then closes through two bottom points at 38% and 62% width.
    const double w = box.width(), h = box.height();
    QPainterPath v;
    v.moveTo(box.left(), box.top());
    v.lineTo(box.left() + w * 0.28, box.top());
    v.lineTo(box.left() + w * 0.5, box.top() + h * 0.62);
    v.lineTo(box.left() + w * 0.72, box.top());
    v.lineTo(box.right(), box.top());
    v.lineTo(box.left() + w * 0.62, box.bottom());
    v.lineTo(box.left() + w * 0.38, box.bottom());
    v.closeSubpath();
    p.fillPath(v, main);
    // The stroke width is 7% of the box width but never below 1.5 px, so the small icon still gets
    // a visible line: 52 px wide gives 3.64, 22 px gives 1.54.
    p.setPen(QPen(accent, std::max(1.5, w * 0.07), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(box.left() + w * 0.78, box.top() + h * 0.12), QPointF(box.left() + w * 0.93, box.top() + h * 0.12));
}

// A 300×64 transparent strip: the mark on the left, the word in bold 34 px letters with 3 px
// spacing filling the rest, vertically centred.
void draw_logo(const QString& dir) {
    QImage image = canvas(300, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_mark(p, QRectF(4, 8, 52, 48), kGreen, kWhite);
    p.setPen(kWhite);
    p.setFont(font(34, true, 3));
    p.drawText(QRectF(68, 0, 232, 64), Qt::AlignVCenter | Qt::AlignLeft, "VALTRONE");
    p.end();
    save(image, dir + "/valtrone.png");
}

// A 48×48 white padlock with a green keyhole, drawn on a transparent background.
void draw_lock(const QString& dir) {
    QImage image = canvas(48, 48);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kWhite, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, so this is the upper half of the ellipse, from 0°
    // to 180°, forming the shackle's curve.
    p.drawArc(QRectF(13, 4, 22, 24), 0, 180 * 16);
    // The two legs carry the shackle's ends from the arc's middle height (y 16) down into the
    // body, which starts at y 20.
    p.drawLine(QPointF(13, 16), QPointF(13, 22));
    p.drawLine(QPointF(35, 16), QPointF(35, 22));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(7, 20, 34, 25), 5, 5);
    p.setBrush(kGreen);
    // The keyhole is a disc plus a narrow slot below it, both in green over the white body.
    p.drawEllipse(QPointF(24, 30), 4, 4);
    p.drawRect(QRectF(22.5, 31, 3, 8));
    p.end();
    save(image, dir + "/button_lock_icon.png");
}

// A platform's badge: a small emblem and the name, white on the window's grey.
void draw_platform(const QString& dir, const QString& file, const QString& name, bool rings) {
    // Each badge is 260×44; an empty name leaves the canvas untouched, which is how
    // blank_platform.png is produced as a fully transparent image.
    QImage image = canvas(260, 44);
    if (!name.isEmpty()) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The flag picks between the two emblems; the name is drawn the same way after either one.
        if (rings) {
            // Korrivan: a network of three linked nodes.
            p.setPen(QPen(kGreen, 3));
            p.drawLine(QPointF(10, 32), QPointF(22, 10));
            p.drawLine(QPointF(22, 10), QPointF(34, 32));
            p.drawLine(QPointF(10, 32), QPointF(34, 32));
            p.setPen(Qt::NoPen);
            p.setBrush(kWhite);
            // Nodes are painted after the links, so the white discs cover the line ends at each
            // corner.
            for (auto pt : {QPointF(10, 32), QPointF(22, 10), QPointF(34, 32)}) p.drawEllipse(pt, 5, 5);
        } else {
            // Tesqua: a sensor square with a reading wave.
            p.setPen(QPen(kWhite, 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(6, 6, 32, 32), 6, 6);
            // Two cubic segments form one full period of a wave inside the square, starting and
            // ending at y 22.
            QPainterPath wave;
            wave.moveTo(11, 22);
            wave.cubicTo(16, 8, 20, 8, 22, 22);
            wave.cubicTo(24, 36, 28, 36, 33, 22);
            p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(wave);
        }
        // The name starts at x 52, clear of the 44-pixel emblem area, in bold 24 px with 2 px
        // spacing.
        p.setPen(kWhite);
        p.setFont(font(24, true, 2));
        p.drawText(QRectF(52, 0, 208, 44), Qt::AlignVCenter | Qt::AlignLeft, name);
        p.end();
    }
    save(image, dir + "/" + file);
}

// Glyph::none draws nothing in draw_glyph and, in draw_button, leaves the whole button
// transparent.
enum class Glyph { none, sample, sleep, wake, reset, download, update };

// Only the box's centre is used; every glyph is drawn at fixed pixel offsets from it, roughly
// within ±12 px.
void draw_glyph(QPainter& p, Glyph glyph, QRectF box, QColor colour) {
    const QPointF c = box.center();
    // Each case starts from this round-capped pen and no brush; filled shapes switch to the brush
    // and drop the pen themselves.
    QPen pen(colour, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::none:
            break;
        // A flat line with one sharp spike up and down at the centre, spanning 20 px.
        case Glyph::sample: {  // a signal trace
            QPainterPath path;
            path.moveTo(c.x() - 10, c.y());
            path.lineTo(c.x() - 5, c.y());
            path.lineTo(c.x() - 2, c.y() - 8);
            path.lineTo(c.x() + 2, c.y() + 8);
            path.lineTo(c.x() + 5, c.y());
            path.lineTo(c.x() + 10, c.y());
            p.drawPath(path);
            break;
        }
        case Glyph::sleep: {  // a crescent moon
            QPainterPath moon;
            moon.addEllipse(c, 9, 9);
            QPainterPath bite;
            // Subtracting a slightly smaller circle shifted up and to the right leaves a crescent
            // open towards the upper right.
            bite.addEllipse(c + QPointF(5, -4), 8, 8);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(moon.subtracted(bite));
            break;
        }
        // A filled core of radius 5 with eight rays, one every 45°, each running from radius 8 to
        // 11.
        case Glyph::wake: {  // a sun
            p.setBrush(colour);
            p.setPen(Qt::NoPen);
            p.drawEllipse(c, 5, 5);
            p.setPen(pen);
            for (int i = 0; i < 8; ++i) {
                const double a = i * M_PI / 4;
                p.drawLine(c + QPointF(8 * std::cos(a), 8 * std::sin(a)), c + QPointF(11 * std::cos(a), 11 * std::sin(a)));
            }
            break;
        }
        case Glyph::reset: {  // a circular arrow
            // The arc starts at 60° and sweeps 280°, leaving an 80° gap near the top right where
            // the arrowhead is placed.
            p.drawArc(QRectF(c.x() - 9, c.y() - 9, 18, 18), 60 * 16, 280 * 16);
            QPainterPath head;
            // A filled triangle sitting at the arc's open end near the top right, marking the
            // direction.
            head.moveTo(c.x() + 4.5, c.y() - 12.5);
            head.lineTo(c.x() + 10, c.y() - 7);
            head.lineTo(c.x() + 2.5, c.y() - 4);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(head);
            break;
        }
        // A vertical shaft ending at y+3 with two barbs pointing down, over a U-shaped tray
        // between y+5 and y+9.
        case Glyph::download: {  // an arrow into a tray
            p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() + 3));
            p.drawLine(QPointF(c.x() - 5, c.y() - 2), QPointF(c.x(), c.y() + 3));
            p.drawLine(QPointF(c.x() + 5, c.y() - 2), QPointF(c.x(), c.y() + 3));
            p.drawLine(QPointF(c.x() - 10, c.y() + 5), QPointF(c.x() - 10, c.y() + 9));
            p.drawLine(QPointF(c.x() - 10, c.y() + 9), QPointF(c.x() + 10, c.y() + 9));
            p.drawLine(QPointF(c.x() + 10, c.y() + 9), QPointF(c.x() + 10, c.y() + 5));
            break;
        }
        // The same tray as download, with the shaft and barbs reversed so the arrow points up to
        // y−10.
        case Glyph::update: {  // an arrow up out of a tray
            p.drawLine(QPointF(c.x(), c.y() + 3), QPointF(c.x(), c.y() - 10));
            p.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x(), c.y() - 10));
            p.drawLine(QPointF(c.x() + 5, c.y() - 5), QPointF(c.x(), c.y() - 10));
            p.drawLine(QPointF(c.x() - 10, c.y() + 5), QPointF(c.x() - 10, c.y() + 9));
            p.drawLine(QPointF(c.x() - 10, c.y() + 9), QPointF(c.x() + 10, c.y() + 9));
            p.drawLine(QPointF(c.x() + 10, c.y() + 9), QPointF(c.x() + 10, c.y() + 5));
            break;
        }
    }
}

// Menu buttons: a rounded grey bar with a glyph disc and the command's name.
void draw_button(const QString& dir, const QString& file, const QString& text, Glyph glyph, QColor fill) {
    // Every button image is 250×50, whatever its label.
    const int w = 250, h = 50;
    QImage image = canvas(w, h);
    // Without a glyph nothing is painted and the saved button is fully transparent
    // (dummy_button.png).
    if (glyph != Glyph::none) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // Inset by one pixel on each side so antialiased edges of the rounded bar are not clipped
        // by the canvas border.
        p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 10, 10);
        // A white disc at alpha 40 of 255 lightens the fill behind the glyph, whatever the fill
        // colour.
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(QPointF(26, h / 2.0), 17, 17);
        // Glyphs are green on the grey buttons and white on any other fill, such as the orange
        // update button.
        draw_glyph(p, glyph, QRectF(6, 5, 40, 40), fill == kGrey ? kGreen : kWhite);
        p.setPen(kWhite);
        p.setFont(font(13, true, 0.4));
        // The label starts at x 52, right of the glyph disc, and keeps 6 px clear of the right
        // edge.
        p.drawText(QRectF(52, 0, w - 58, h), Qt::AlignVCenter | Qt::AlignLeft, text);
        p.end();
    }
    save(image, dir + "/" + file);
}

// A 32×32 favicon: the mark on a rounded grey square.
void draw_icon(const QString& dir) {
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.drawRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
    draw_mark(p, QRectF(5, 7, 22, 19), kGreen, kWhite);
    p.end();
    // QImageWriter is used instead of QImage::save so that a failure can report Qt's own error
    // text.
    QImageWriter writer(dir + "/favicon.ico", "ico");
    if (!writer.write(image)) std::fprintf(stderr, "cannot write favicon.ico: %s\n", qPrintable(writer.errorString()));
}

// --- A small GIF89a writer: one global palette, LZW, endless loop. ---

class GifWriter {
public:
    // Frames are kept as palette indices until write(), so every frame must share the single
    // global palette given here.
    GifWriter(int w, int h, std::vector<QColor> palette) : w_(w), h_(h), palette_(std::move(palette)) {
        // The palette is padded with white, or cut, to exactly 64 entries, matching the 64-colour
        // global table and 6-bit minimum code size written later.
        palette_.resize(64, kWhite);
    }

    // Each pixel is mapped to its nearest palette entry; delay_cs is the frame's display time in
    // hundredths of a second, as GIF stores it.
    void add_frame(const QImage& frame, int delay_cs) {
        std::vector<uint8_t> indices;
        indices.reserve(size_t(w_) * h_);
        // Converting to RGB32 drops transparency, so frames should be painted on an opaque
        // background; draw_wait fills each frame with white.
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) indices.push_back(nearest(QColor(rgb.pixel(x, y))));
        }
        frames_.push_back({std::move(indices), delay_cs});
    }

    // Returns false only if the file cannot be opened or is not written in full; the whole GIF is
    // assembled in memory first.
    bool write(const QString& path) const {
        std::vector<uint8_t> out;
        // GIF stores 16-bit numbers little-endian, low byte first.
        auto u16 = [&](int v) { out.push_back(uint8_t(v & 0xFF)); out.push_back(uint8_t(v >> 8)); };
        for (char ch : std::string("GIF89a")) out.push_back(uint8_t(ch));
        u16(w_);
        u16(h_);
        out.push_back(0xF5);  // global table of 2^(5+1) = 64 colours
        // Background colour index and pixel aspect ratio, both zero.
        out.push_back(0);
        out.push_back(0);
        for (const QColor& c : palette_) {
            out.push_back(uint8_t(c.red()));
            out.push_back(uint8_t(c.green()));
            out.push_back(uint8_t(c.blue()));
        }
        // Written once, after the global colour table and before the first frame; the class
        // heading states it makes the animation loop without end.
        const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00};
        out.insert(out.end(), std::begin(loop), std::end(loop));
        for (const auto& frame : frames_) {
            // The frame delay is split into low and high bytes in positions 5 and 6; 7 hundredths
            // gives bytes 7 and 0.
            const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x04, uint8_t(frame.delay & 0xFF), uint8_t(frame.delay >> 8), 0x00, 0x00};
            out.insert(out.end(), std::begin(gce), std::end(gce));
            // Each image covers the whole canvas from (0, 0); the packed byte after its size is
            // zero, so no local colour table follows and the global one applies.
            out.push_back(0x2C);
            u16(0);
            u16(0);
            u16(w_);
            u16(h_);
            out.push_back(0);
            // Six bits cover the 64 palette indices, so LZW starts with 7-bit codes.
            const int min_code = 6;
            out.push_back(uint8_t(min_code));
            const std::vector<uint8_t> data = lzw(frame.indices, min_code);
            // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length,
            // for example 600 bytes become blocks of 255, 255 and 90.
            for (size_t i = 0; i < data.size(); i += 255) {
                const size_t n = std::min<size_t>(255, data.size() - i);
                out.push_back(uint8_t(n));
                out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
            }
            // A zero-length block ends this frame's data.
            out.push_back(0);
        }
        // The trailer byte ends the file after the last frame.
        out.push_back(0x3B);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        return file.write(reinterpret_cast<const char*>(out.data()), qint64(out.size())) == qint64(out.size());
    }

private:
    // One frame's pixels as palette indices in row order, plus its delay in hundredths of a
    // second.
    struct Frame {
        std::vector<uint8_t> indices;
        int delay;
    };

    // Squared RGB distance against each of the 64 entries; on a tie the lower index wins, because
    // only a strictly smaller distance replaces the best.
    uint8_t nearest(QColor c) const {
        int best = 0;
        long best_d = -1;
        for (size_t i = 0; i < palette_.size(); ++i) {
            const long dr = c.red() - palette_[i].red(), dg = c.green() - palette_[i].green(),
                       db = c.blue() - palette_[i].blue();
            const long d = dr * dr + dg * dg + db * db;
            if (best_d < 0 || d < best_d) best_d = d, best = int(i);
        }
        return uint8_t(best);
    }

    // Plain LZW with variable code width; the table restarts when it is full.
    static std::vector<uint8_t> lzw(const std::vector<uint8_t>& input, int min_code) {
        // Codes are packed least significant bit first into bytes, as GIF requires.
        std::vector<uint8_t> out;
        uint32_t bit_buffer = 0;
        int bit_count = 0;
        // Before each call fewer than 8 bits are pending and a code is at most 12 bits, so the
        // 32-bit buffer never overflows.
        auto put = [&](int code, int width) {
            bit_buffer |= uint32_t(code) << bit_count;
            bit_count += width;
            while (bit_count >= 8) {
                out.push_back(uint8_t(bit_buffer & 0xFF));
                bit_buffer >>= 8;
                bit_count -= 8;
            }
        };
        // With min_code 6 the clear code is 64 and the end code 65; new strings are numbered from
        // 66.
        const int clear = 1 << min_code, end = clear + 1;
        // The string table is indexed by prefix code and next pixel; each cell holds the code for
        // that string, or −1 when it is not yet known.
        std::vector<std::array<int, 256>> table(4096);
        for (auto& row : table) row.fill(-1);
        int width = min_code + 1, next = end + 1;
        // The stream opens with a clear code so the decoder starts from a fresh table at 7-bit
        // width.
        put(clear, width);
        // An empty input skips the loop and the final prefix output, giving just the clear and end
        // codes.
        int prefix = input.empty() ? -1 : input[0];
        for (size_t i = 1; i < input.size(); ++i) {
            const uint8_t k = input[i];
            // While the current string plus this pixel is already in the table, the string keeps
            // growing without emitting anything.
            if (table[size_t(prefix)][k] >= 0) {
                prefix = table[size_t(prefix)][k];
                continue;
            }
            // The longest known string is emitted at the current width before the table changes.
            put(prefix, width);
            if (next < 4096) {
                table[size_t(prefix)][k] = next++;
                // The width grows once the next code no longer fits: after code 127 is assigned,
                // next becomes 128 and codes go to 8 bits; it stops at 12 bits.
                if (next > (1 << width) && width < 12) ++width;
            } else {
                // At 4096 codes the table is full; a clear code, still at 12 bits, tells the
                // decoder to reset, and both sides start again at 7 bits from code 66.
                put(clear, width);
                for (auto& row : table) row.fill(-1);
                width = min_code + 1;
                next = end + 1;
            }
            // The pixel that broke the match starts the next string.
            prefix = k;
        }
        if (prefix >= 0) put(prefix, width);
        put(end, width);
        // Any bits left over are flushed as a final, partly filled byte.
        if (bit_count > 0) out.push_back(uint8_t(bit_buffer & 0xFF));
        return out;
    }

    int w_, h_;
    std::vector<QColor> palette_;
    std::vector<Frame> frames_;
};

// The wait animation: a reader over a node, its field pulsing outwards, on white.
void draw_wait(const QString& dir) {
    // 15 frames at 7 hundredths of a second each make one pulse cycle last 1.05 s.
    const int w = 96, h = 96, frames = 15;
    std::vector<QColor> palette;
    // 22 steps each from white to the grey and from white to the green, interleaved, give 44
    // entries for the antialiased edges on white.
    for (int i = 0; i < 22; ++i) {
        const double t = i / 21.0;
        palette.emplace_back(int(255 + (kGrey.red() - 255) * t), int(255 + (kGrey.green() - 255) * t),
                             int(255 + (kGrey.blue() - 255) * t));
        palette.emplace_back(int(255 + (kGreen.red() - 255) * t), int(255 + (kGreen.green() - 255) * t),
                             int(255 + (kGreen.blue() - 255) * t));
    }
    // 20 more steps between the grey and the green bring the palette to exactly 64 colours, so
    // GifWriter's padding adds none.
    for (int i = 0; i < 20; ++i) {
        const double t = i / 19.0;
        palette.emplace_back(int(kGrey.red() + (kGreen.red() - kGrey.red()) * t),
                             int(kGrey.green() + (kGreen.green() - kGrey.green()) * t),
                             int(kGrey.blue() + (kGreen.blue() - kGrey.blue()) * t));
    }
    GifWriter gif(w, h, palette);
    for (int f = 0; f < frames; ++f) {
        // Each frame is painted from scratch on opaque white, which GifWriter needs since it drops
        // alpha.
        QImage image = canvas(w, h, kWhite);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The node at the bottom.
        p.setPen(Qt::NoPen);
        p.setBrush(kGrey);
        p.drawRoundedRect(QRectF(28, 70, 40, 18), 4, 4);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(60, 79), 3, 3);
        // The reader at the top.
        p.setBrush(kGrey);
        p.drawRoundedRect(QRectF(22, 6, 52, 24), 5, 5);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(30, 12, 36, 6), 2, 2);
        // Three field arcs travel from the reader down to the node.
        for (int k = 0; k < 3; ++k) {
            // The three arcs are a third of a cycle apart; for frame 0 they have phases 0, ⅓ and
            // ⅔.
            const double phase = std::fmod(f / double(frames) + k / 3.0, 1.0);
            // The arc moves down from y 34 to y 64 as its phase goes from 0 to 1; phase ⅓ puts it
            // at y 44.
            const double y = 34 + phase * 30;
            // Opacity follows a half sine, so each arc fades in leaving the reader and fades out
            // reaching the node; phase ⅓ gives about 0.87.
            const double alpha = std::sin(phase * M_PI);
            QColor c = kGreen;
            c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
            p.setPen(QPen(c, 3.5, Qt::SolidLine, Qt::RoundCap));
            // The arc widens from a half-width of 10 to 20 px as it travels, centred on x 48.
            const double half = 10 + phase * 10;
            // From 200° over 140°, only the lower part of the ellipse is drawn, so each arc bows
            // down towards the node.
            p.drawArc(QRectF(48 - half, y - 6, 2 * half, 12), 200 * 16, 140 * 16);
        }
        p.end();
        gif.add_frame(image, 7);
    }
    if (!gif.write(dir + "/wait_for_reader.gif")) std::fprintf(stderr, "cannot write wait_for_reader.gif\n");
}

}  // namespace

// The output folder is the first argument or, without one, the current directory; every image is
// written there.
int main(int argc, char* argv[]) {
    // A QGuiApplication must exist before fonts are used for text; the build comment runs it with
    // the offscreen platform so no display is needed.
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // The output folder, and any missing parents, are created before anything is saved.
    QDir().mkpath(dir);
    draw_logo(dir);
    draw_lock(dir);
    draw_platform(dir, "korrivan_logo.png", "KORRIVAN", true);
    draw_platform(dir, "tesqua_logo.png", "TESQUA", false);
    // An empty name gives a transparent badge of the same size as the named ones.
    draw_platform(dir, "blank_platform.png", QString(), false);
    draw_button(dir, "button_request-sample.png", "REQUEST SAMPLE", Glyph::sample, kGrey);
    draw_button(dir, "button_sleep-node.png", "SLEEP NODE", Glyph::sleep, kGrey);
    draw_button(dir, "button_wake-up-node.png", "WAKE UP NODE", Glyph::wake, kGrey);
    draw_button(dir, "button_network-reset.png", "NETWORK RESET", Glyph::reset, kGrey);
    draw_button(dir, "button_sample-downloader.png", "SAMPLE DOWNLOADER", Glyph::download, kGrey);
    draw_button(dir, "button_update-parameters.png", "UPDATE PARAMETERS", Glyph::update, kOrange);
    // With Glyph::none the text and fill are ignored and the button is left transparent.
    draw_button(dir, "dummy_button.png", QString(), Glyph::none, kGrey);
    draw_icon(dir);
    draw_wait(dir);
    return 0;
}
