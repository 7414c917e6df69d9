// Vector graphics: the glow-line renderer, the precalculated outline tables with shape
// and polygon drawing, the colour ramp, and the three-layer background grid.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// ---- Glow-line renderer ----
// Glow widths (half the band's thickness) that follow the glow level GlowAdjust.
extern int32_t size16, size18, size20, size21, size24, size28, size32;

struct TPoly {
    static constexpr int kPolygonMode = 9999939;     // any other mode draws a triangle strip
    static constexpr int kStripMode = 12536753;      // the mode every line uses
    static void _Begin();
    static void _End();
    static void Initialise();
    static void GetFrame(plat::Image* image, int frame, int mode, int force);
    // Nine reals per vertex: x, y, z, normal x, y, z, colour word bits, u, v.
    static void Draw(plat::Image* image, int frame, const float* vertices, int count, int mode, int force);
    static void Line(plat::Image* image, int frame, float x1, float y1, uint32_t color1, float x2, float y2,
                     uint32_t color2, int width, uint8_t caps, uint8_t swapuv);
};
void GlowLine(int x1, int y1, int x2, int y2, uint32_t color);
void MakeGlowAmountAdjust();
// The real holding a colour word's bits, as the vertex list stores it.
float ColorBits(uint32_t color);

// ---- Outline tables ----
// Each table holds its outlines one after another: first one integer per outline giving where
// that outline's blocks start, then per outline its 360 blocks (angle 0 first), each exactly as
// long as the outline: nine integers per line, integer 0 of every block being n (lines minus one).
// The tables are large and filled at once, so they live on the platform's table memory.
template <typename T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <typename U>
    TableAllocator(const TableAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(plat::AllocTable(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { plat::FreeTable(p, n * sizeof(T)); }
    bool operator==(const TableAllocator&) const { return true; }
};
using OutlineTable = std::vector<int32_t, TableAllocator<int32_t>>;
extern OutlineTable PlayerShip;                      // ship types 0 and 1
extern OutlineTable Asteroid1, Asteroid2, Asteroid3; // one outline each
extern OutlineTable Shape;                           // shapes 0 ... 7 (6 and 7 a single empty line)
extern int32_t ColorTab[258];

// The most lines a caller reads from one block: 0 ... 121, as many as 1,100 integers hold.
// Lines past an outline's own last line read as nine zeros (a line from the centre to the
// centre in colour 0).
constexpr int kMaxOutlineLine = 121;
extern const int32_t kNoOutlineLine[9];
// Line k of a block: its nine integers (count, colour word, both ends, three zeros).
inline const int32_t* OutlineLine(const int32_t* block, int k) {
    return unsigned(k) <= unsigned(block[0]) ? block + 9 * k : kNoOutlineLine;
}
// The block of one outline of a table at one angle (0 ... 359); an empty table (not made yet)
// answers with one empty line.
inline const int32_t* OutlineBlock(const OutlineTable& table, int outline, int angle) {
    if (table.empty()) return kNoOutlineLine;
    const int32_t* first = table.data() + table[outline];
    return first + angle * 9 * (first[0] + 1);
}
inline const int32_t* PlayerShipBlock(int ship, int angle) { return OutlineBlock(PlayerShip, ship, angle); }
inline const int32_t* ShapeBlock(int shape, int angle) { return OutlineBlock(Shape, shape, angle); }
const int32_t* AsteroidBlock(int table, int angle);  // table 1..3

void PreCalc();                                      // every table rotated
// PreCalc in two halves: the tables rotated apart from the shared ones (touching nothing
// shared, so it can run on a worker while the window opens), then moved in at once.
struct RotatedOutlines {
    OutlineTable ship, asteroid1, asteroid2, asteroid3, shape;
};
RotatedOutlines MakeRotatedOutlines();
void InstallRotatedOutlines(RotatedOutlines&& tables);
void PrepColors();
void DrawShape(int shape, int x, int y, int angle, float scale, uint32_t color);
void DrawEnemyShapes(float x, float y, int angle, int sides, float size, uint32_t color);
int GetAngleForCoords(int x1, int y1, int x2, int y2);

// ---- Background grid ----
extern float GridX1Offset, GridY1Offset, GridX2Offset, GridY2Offset, GridX3Offset, GridY3Offset;
void GridWorks();
void GridMove();

// Program-start values of everything above (tables emptied).
void ResetRenderState();
