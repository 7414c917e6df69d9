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
constexpr int kBlock = 1100;                         // integers per outline and angle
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
extern OutlineTable PlayerShip;                      // [2][360][1100]
extern OutlineTable Asteroid1, Asteroid2, Asteroid3; // [360][1100]
extern OutlineTable Shape;                           // [8][360][1100]
extern int32_t ColorTab[258];

inline const int32_t* PlayerShipBlock(int ship, int angle) { return &PlayerShip[(ship * 360 + angle) * kBlock]; }
inline const int32_t* ShapeBlock(int shape, int angle) { return &Shape[(shape * 360 + angle) * kBlock]; }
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
