// The phong torus: mesh, trigonometric tables and light map built at start-up, the turning torus
// frame with its cull and depth sort, and the phong-mapped triangle filler. Intro layer.
#pragma once

#include <cstdint>

// Vertex, face and list numbers start at 1, as the mesh was designed; element 0 of every such array
// is never used. The trigonometric tables, the light map and the filler's tables start at 0.
constexpr int16_t kTorusRings = 16;     // rings around the torus' axis
constexpr int16_t kTorusSegments = 10;  // vertices around each ring's tube
constexpr int16_t kTorusVertices = kTorusRings * kTorusSegments;  // 160
constexpr int16_t kTorusFaces = 2 * kTorusVertices;               // 320
constexpr int kEdgeRows = 201;    // rows a triangle may cover: y3 - y1 <= 200
constexpr int kSpanPixels = 321;  // pixels a span may cover: xr - xl <= 320

// One triangle of the mesh: three vertex numbers (1..160). Their order sets the normal's direction.
struct TorusFace {
  int16_t V1;
  int16_t V2;
  int16_t V3;
};

// The torus: vertices in torus units, faces, unnormalised face normals, vertex normals.
struct TorusMeshRecord {
  int16_t VertexCount;                  // 160
  int16_t FaceCount;                    // 320
  int16_t VertexX[kTorusVertices + 1];  // vertex n = 1 + 10 * ring + segment
  int16_t VertexY[kTorusVertices + 1];
  int16_t VertexZ[kTorusVertices + 1];
  TorusFace Faces[kTorusFaces + 1];      // two per vertex: faces 2n - 1 and 2n
  int16_t FaceNormalX[kTorusFaces + 1];  // (V2 - V1) x (V3 - V1), pointing out of the torus
  int16_t FaceNormalY[kTorusFaces + 1];
  int16_t FaceNormalZ[kTorusFaces + 1];
  int16_t VertexNormalX[kTorusVertices + 1];  // length about 120, pointing out of the torus
  int16_t VertexNormalY[kTorusVertices + 1];
  int16_t VertexNormalZ[kTorusVertices + 1];
};

extern TorusMeshRecord TorusMesh;  // built once by InitTorus, read-only afterwards
extern int32_t CosineTable[256];   // Round(cos(t / 40.585707465) * 128): a turn is 255 steps
extern int32_t SineTable[256];     // Round(sin(t / 40.585707465) * 128)
extern uint8_t* PhongMap;          // 65,536 bytes, 256 rows of 256 colours 1..63, brightest inside

// Start-up, before mode 13h: takes ScreenBuffer, builds the mesh, its normals, the tables, then
// takes and fills PhongMap. All floating point of the torus happens here. Ends the program with 203
// when the heap cannot supply a block.
void InitTorus();
// Vertices, faces and face normals of TorusMesh.
void BuildTorusMesh();
// Each vertex normal: the average of its faces' normals scaled to length 120.
void ComputeVertexNormals();
// The unit's globals as the program image holds them at load: all zero, no blocks taken.
void ResetTorusState();

extern uint8_t AngleA;                         // turn about the x axis, table steps
extern uint8_t AngleB;                         // turn about the y axis
extern uint8_t AngleC;                         // turn about the z axis
extern int16_t ProjectionScale;                // 150 while the scene runs
extern int16_t ScreenX[kTorusVertices + 1];    // projected column of each vertex
extern int16_t ScreenY[kTorusVertices + 1];    // projected row of each vertex
extern int16_t DepthZ[kTorusVertices + 1];     // rotated z + 468
extern int16_t MapU[kTorusVertices + 1];       // PhongMap column: rotated normal x + 128
extern int16_t MapV[kTorusVertices + 1];       // PhongMap row: rotated normal y + 128
extern int16_t VisibleFaces[kTorusFaces + 1];  // faces facing the viewer, test order, then sorted
extern int16_t FaceDepth[kTorusFaces + 1];     // depth key of the face at the same position
extern int16_t VisibleCount;                   // used positions of VisibleFaces, 0..320

// The torus scene: the 63-colour ramp into the DAC, then 260 frames, one per display frame, each
// shown at the retrace and followed by an Escape check.
void TorusScene();
// One frame into ScreenBuffer at the current angles: clear, transform, cull, sort, draw.
void ComposeTorusFrame();
// Rotates and projects every vertex and rotates its normal into a PhongMap position.
void TransformVertices();

// The plain forms of the torus' fast paths: the designed steps one value at a time, always built,
// compared with the fast paths by the tests and beside them in the benchmark. Each gives exactly
// what its fast path gives.
void ComposeTorusFramePlain();  // ComposeTorusFrame through the plain forms below
void TransformVerticesPlain();  // each point turned by RotatePoint, then projected
void DrawVisibleFacesPlain();   // plans one at a time, offset tables one entry at a time
void QuickSortFacesPlain(int16_t l, int16_t r);  // the partition steps on FaceDepth itself
// Lists the faces whose projected corners turn clockwise on the screen, with their depth keys.
void CullFaces();
// Draws the listed faces in list order, each as DrawPhongTriangle draws it.
void DrawVisibleFaces();
// Turns (x, y, z) about the x axis by a1, the y axis by a2, then the z axis by a3, storing each
// turned coordinate as 16 bits before the next turn uses it.
void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a1, uint8_t a2, uint8_t a3);
// Orders positions 1..n of FaceDepth (largest first), moving VisibleFaces along.
void SortVisibleFaces(int16_t n);
// Quicksort of positions l..r of FaceDepth, largest key first, with VisibleFaces moved along.
void QuickSortFaces(int16_t l, int16_t r);

constexpr int kSpanSlack = 7;  // entries past the last, for the filler's eight-entry stores
extern int16_t SpanOffsetTable[kSpanPixels + kSpanSlack];  // map offset of a span's pixel j from
                                                           // its first pixel, j = 0..320

// Fills the triangle into ScreenBuffer, each pixel the `map` byte at its (u, v), interpolated from
// the corners (x, y, u, v). Both span ends are drawn; there is no clipping, and a row that would
// leave ScreenBuffer or the filler's tables is left out.
void DrawPhongTriangle(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                       int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                       const uint8_t* map);

// DrawPhongTriangle in two steps, so that the torus can work out all of its triangles at once: a
// triangle's plan holds its first screen row, the rows (counted from it) where its lower half
// starts and where it ends (-1: nothing is drawn), how far its offset table reaches, the sides on
// its first row (the left one's x, u and v in 24.8, the right one's x), each half's steps of them,
// and the map position and per-pixel steps its offset table starts from. Four fields to a group.
struct PhongSidePoint {  // a point of a side, or its change per row: x, u and v in 24.8
  int32_t x, u, v;
};
struct PhongTrianglePlan {
  int32_t top, middleRow, lastRow, reach;
  PhongSidePoint left;
  int32_t rightX;
  PhongSidePoint upperLeft;
  int32_t upperRightX;
  PhongSidePoint lowerLeft;
  int32_t lowerRightX;
  int32_t tableU, tableV, du, dv;
};
void PlanPhongTriangle(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                       int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                       PhongTrianglePlan& plan);
void DrawPlannedTriangle(const PhongTrianglePlan& plan, const uint8_t* map);
// The plain forms of the filler (see ComposeTorusFramePlain): the offset table one entry at a time.
void DrawPlannedTrianglePlain(const PhongTrianglePlan& plan, const uint8_t* map);
void DrawPhongTrianglePlain(int16_t x1, int16_t y1, int16_t u1, int16_t v1, int16_t x2, int16_t y2,
                            int16_t u2, int16_t v2, int16_t x3, int16_t y3, int16_t u3, int16_t v3,
                            const uint8_t* map);
// The plans of `count` triangles at once, plan n as PlanPhongTriangle makes it for the corners of
// face faces[order[n]], vertex i's corner being (xs[i], ys[i], us[i], vs[i]). Up to three plans
// past the last may be written.
void PlanPhongTriangles(const TorusFace* faces, const int16_t* order, int count, const int16_t* xs,
                        const int16_t* ys, const int16_t* us, const int16_t* vs,
                        PhongTrianglePlan* plans);
// PlanPhongTriangles one triangle at a time through PlanPhongTriangle, writing plans 0..count - 1.
void PlanPhongTrianglesPlain(const TorusFace* faces, const int16_t* order, int count,
                             const int16_t* xs, const int16_t* ys, const int16_t* us,
                             const int16_t* vs, PhongTrianglePlan* plans);
