// The program's pictures, drawn by code: each cursor is a shape (arrow heads, shafts, dots)
// given as a signed distance function, sampled once per pixel with a one-pixel soft edge and
// painted white with a black outline; the window icon is a small character grid.
#include "resources/images.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace varn {

namespace {

constexpr int kSize = kImageSize;
constexpr int kPixels = kSize * kSize;
constexpr float kCentre = 16.0f; // the hot spot of every cursor
constexpr float kPi = 3.14159265f;

struct Vec {
    float x, y;
};
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator*(Vec a, float s) {
    return {a.x * s, a.y * s};
}
float Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
float Cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
float Length(Vec a) {
    return std::sqrt(Dot(a, a));
}

// Distance from p to the segment a-b, less the radius: a rounded bar.
float BarDistance(Vec p, Vec a, Vec b, float radius) {
    Vec ab = b - a;
    float t = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0f, 1.0f);
    return Length(p - (a + ab * t)) - radius;
}

// Signed distance to the triangle a, b, c: negative inside.
float TriangleDistance(Vec p, Vec a, Vec b, Vec c) {
    Vec corners[3] = {a, b, c};
    float best = 1e9f;
    int inside = 0;
    for (int i = 0; i < 3; i++) {
        Vec from = corners[i];
        Vec to = corners[(i + 1) % 3];
        best = std::min(best, BarDistance(p, from, to, 0.0f));
        inside += Cross(to - from, p - from) > 0 ? 1 : -1;
    }
    return (inside == 3 || inside == -3) ? -best : best;
}

// An arrow head whose tip lies at distance tipAt from the centre in direction d.
float HeadDistance(Vec p, Vec d, float tipAt, float baseAt, float halfWidth) {
    Vec c{kCentre, kCentre};
    Vec across{-d.y, d.x};
    Vec tip = c + d * tipAt;
    Vec base = c + d * baseAt;
    return TriangleDistance(p, tip, base + across * halfWidth, base - across * halfWidth);
}

float DotDistance(Vec p, float radius) {
    return Length(p - Vec{kCentre, kCentre}) - radius;
}

Vec Direction(float angle) {
    return {std::sin(angle), -std::cos(angle)};
}

// Index 0: four short heads around a dot. 1 to 16: one arrow in that compass direction.
float CursorDistance(uint32_t index, Vec p) {
    float d = DotDistance(p, 2.5f);
    if (index == 0) {
        for (int k = 0; k < 4; k++)
            d = std::min(d, HeadDistance(p, Direction(float(k) * kPi / 2), 12.0f, 5.5f, 4.5f));
        return d;
    }
    Vec dir = Direction(float(index - 1) * kPi / 8);
    Vec c{kCentre, kCentre};
    d = std::min(d, BarDistance(p, c + dir * 2.0f, c + dir * 7.5f, 1.8f));
    return std::min(d, HeadDistance(p, dir, 14.0f, 6.0f, 6.5f));
}

float Coverage(float distance) {
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

uint32_t Argb(float alpha, float grey) {
    auto a = uint32_t(std::lround(alpha * 255));
    auto g = uint32_t(std::lround(grey * 255));
    return (a << 24) | (g << 16) | (g << 8) | g;
}

// White inside the shape, a black edge of the given width around it.
template <typename Distance> void Render(uint32_t* pixels, float outline, Distance distance) {
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            float s = distance(Vec{float(x) + 0.5f, float(y) + 0.5f});
            float outer = Coverage(s - outline);
            float inner = Coverage(s);
            pixels[y * kSize + x] = outer <= 0 ? 0 : Argb(outer, inner / outer);
        }
    }
}

// The panning origin: a pale disc with a black rim, four black heads pointing outwards and a
// black dot in the middle.
void RenderPanOrigin(uint32_t* pixels) {
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            Vec p{float(x) + 0.5f, float(y) + 0.5f};
            float disc = DotDistance(p, 13.0f);
            float rim = std::abs(disc + 0.75f) - 0.75f;
            float marks = DotDistance(p, 2.0f);
            for (int k = 0; k < 4; k++)
                marks = std::min(marks,
                                 HeadDistance(p, Direction(float(k) * kPi / 2), 10.5f, 5.5f, 3.5f));
            float black = std::max(Coverage(rim), Coverage(marks));
            float body = Coverage(disc);
            // Black over a white disc that lets 25% of the text through.
            float alpha = std::max(black, body * 0.75f);
            float grey = alpha <= 0 ? 0 : (body * 0.75f * (1 - black)) / alpha;
            pixels[y * kSize + x] = alpha <= 0 ? 0 : Argb(alpha, grey);
        }
    }
}

// The window icon: a dark screen with an amber title line, three rows of text cells and a
// block caret in the selection colours.
void RenderProgramIcon(uint32_t* pixels) {
    constexpr uint32_t kFrame = 0xFF96D2DC;
    constexpr uint32_t kScreen = 0xFF000000;
    constexpr uint32_t kText = 0xFFDCD296;    // the base scheme's text colour
    constexpr uint32_t kCaretBg = 0xFF1E1E82; // the base scheme's selected background
    constexpr uint32_t kCaretFg = 0xFFFFFFD7;
    static const int kRowCells[3] = {6, 4, 5};
    for (int y = 0; y < kSize; y++) {
        for (int x = 0; x < kSize; x++) {
            bool corner = (x < 2 || x >= kSize - 2) && (y < 2 || y >= kSize - 2);
            uint32_t c = corner ? 0 : kScreen;
            if (!corner && (x < 2 || x >= kSize - 2 || y < 2 || y >= kSize - 2)) c = kFrame;
            if (y >= 4 && y < 6 && x >= 4 && x < kSize - 4) c = kFrame;
            for (int row = 0; row < 3; row++) {
                int top = 9 + row * 7;
                if (y < top || y >= top + 5) continue;
                int cell = (x - 4) / 4;
                bool inCell = x >= 4 && (x - 4) % 4 < 3;
                if (inCell && cell < kRowCells[row]) c = kText;
                if (row == 2 && x >= 4 + 5 * 4 && x < 4 + 5 * 4 + 4 && y >= top - 1 && y < top + 6)
                    c = (x - 4) % 4 < 3 && y > top && y < top + 4 ? kCaretFg : kCaretBg;
            }
            pixels[y * kSize + x] = c;
        }
    }
}

struct Images {
    uint32_t programIcon[kPixels];
    uint32_t panOrigin[kPixels];
    uint32_t cursors[kPanCursorCount][kPixels];
    ui::ImageResource table[2 + kPanCursorCount];

    Images() {
        RenderProgramIcon(programIcon);
        RenderPanOrigin(panOrigin);
        table[0] = {kIconProgram, kSize, kSize, 0, 0, programIcon};
        table[1] = {kIconPanOrigin, kSize, kSize, int16_t(kCentre), int16_t(kCentre), panOrigin};
        for (uint32_t i = 0; i < kPanCursorCount; i++) {
            Render(cursors[i], 1.5f, [i](Vec p) { return CursorDistance(i, p); });
            table[2 + i] = {kCursorPanFirst + i, kSize,     kSize, int16_t(kCentre),
                            int16_t(kCentre),    cursors[i]};
        }
    }
};

} // namespace

const ui::ImageResource* ProgramImageResources(size_t* count) {
    static const Images* images = new (std::nothrow) Images();
    if (count) *count = images ? 2 + kPanCursorCount : 0;
    return images ? images->table : nullptr;
}

} // namespace varn
