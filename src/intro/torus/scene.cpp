// The torus scene: colour ramp, then 260 frames of the torus turning about three axes, each
// rotated, projected, culled, sorted far to near and filled off-screen, then shown at the retrace.
// Intro layer.
#include "intro/display/primitives.h"
#include "intro/sequencer/program.h"
#include "intro/torus/torus.h"

uint8_t AngleA = 0;
uint8_t AngleB = 0;
uint8_t AngleC = 0;
int16_t ProjectionScale = 0;
int16_t ScreenX[kTorusVertices + 1];
int16_t ScreenY[kTorusVertices + 1];
int16_t DepthZ[kTorusVertices + 1];
int16_t MapU[kTorusVertices + 1];
int16_t MapV[kTorusVertices + 1];
int16_t VisibleFaces[kTorusFaces + 1];
int16_t FaceDepth[kTorusFaces + 1];
int16_t VisibleCount = 0;

namespace {

constexpr int16_t kTorusFrames = 260;
constexpr int16_t kViewDistance = 468;  // moves the torus in front of the eye: z + 468 is 248..688

}  // namespace

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a1, uint8_t a2, uint8_t a3) {
  const int32_t s1 = SineTable[a1], c1 = CosineTable[a1];
  const int32_t s2 = SineTable[a2], c2 = CosineTable[a2];
  const int32_t s3 = SineTable[a3], c3 = CosineTable[a3];
  // Division, not a shift: negative products round toward zero.
  const int16_t y1 = static_cast<int16_t>((c1 * y - s1 * z) / 128);
  const int16_t z1 = static_cast<int16_t>((s1 * y + c1 * z) / 128);
  const int16_t x2 = static_cast<int16_t>((c2 * x + s2 * z1) / 128);
  z = static_cast<int16_t>((c2 * z1 - s2 * x) / 128);
  x = static_cast<int16_t>((c3 * x2 - s3 * y1) / 128);
  y = static_cast<int16_t>((s3 * x2 + c3 * y1) / 128);
}

void TransformVertices() {
  const TorusMeshRecord& mesh = TorusMesh;
  for (int i = 1; i <= mesh.VertexCount; ++i) {
    int16_t x = mesh.VertexX[i], y = mesh.VertexY[i], z = mesh.VertexZ[i];
    RotatePoint(x, y, z, AngleA, AngleB, AngleC);
    z = static_cast<int16_t>(z + kViewDistance);
    ScreenX[i] = static_cast<int16_t>((x * ProjectionScale) / z + 160);
    // Rows are 83/100 of a column high on the 4:3 screen; the two divisions keep this order.
    ScreenY[i] = static_cast<int16_t>(((y * ProjectionScale * 83) / 100) / z + 100);
    DepthZ[i] = z;

    x = mesh.VertexNormalX[i];
    y = mesh.VertexNormalY[i];
    z = mesh.VertexNormalZ[i];
    RotatePoint(x, y, z, AngleA, AngleB, AngleC);
    MapU[i] = static_cast<int16_t>(x + 128);
    MapV[i] = static_cast<int16_t>(y + 128);
  }
}

void CullFaces() {
  const TorusMeshRecord& mesh = TorusMesh;
  VisibleCount = 0;
  for (int f = 1; f <= mesh.FaceCount; ++f) {
    const TorusFace& face = mesh.Faces[f];
    // 16-bit arithmetic throughout, as the sign test was written; edge-on faces (0) are dropped.
    const int16_t ax = static_cast<int16_t>(ScreenX[face.V3] - ScreenX[face.V1]);
    const int16_t ay = static_cast<int16_t>(ScreenY[face.V2] - ScreenY[face.V1]);
    const int16_t bx = static_cast<int16_t>(ScreenX[face.V2] - ScreenX[face.V1]);
    const int16_t by = static_cast<int16_t>(ScreenY[face.V3] - ScreenY[face.V1]);
    const int16_t d =
        static_cast<int16_t>(static_cast<int16_t>(ax * ay) - static_cast<int16_t>(bx * by));
    if (d > 0) {
      ++VisibleCount;
      VisibleFaces[VisibleCount] = static_cast<int16_t>(f);
      FaceDepth[VisibleCount] =
          static_cast<int16_t>(DepthZ[face.V1] + DepthZ[face.V2] + DepthZ[face.V3]);
    }
  }
}

void QuickSortFaces(int16_t l, int16_t r) {
  // An empty range would take its pivot from outside the list and let the scans run off it.
  if (l > r) return;
  int16_t i = l;
  int16_t j = r;
  const int16_t p = FaceDepth[(l + r) / 2];
  do {
    while (FaceDepth[i] > p) ++i;
    while (p > FaceDepth[j]) --j;
    if (i <= j) {
      const int16_t key = FaceDepth[i];
      FaceDepth[i] = FaceDepth[j];
      FaceDepth[j] = key;
      const int16_t face = VisibleFaces[i];
      VisibleFaces[i] = VisibleFaces[j];
      VisibleFaces[j] = face;
      ++i;
      --j;
    }
  } while (i <= j);
  if (l < j) QuickSortFaces(l, j);
  if (i < r) QuickSortFaces(i, r);
}

void SortVisibleFaces(int16_t n) { QuickSortFaces(1, n); }

void DrawVisibleFaces() {
  const TorusMeshRecord& mesh = TorusMesh;
  for (int n = 1; n <= VisibleCount; ++n) {
    const TorusFace& face = mesh.Faces[VisibleFaces[n]];
    DrawPhongTriangle(ScreenX[face.V1], ScreenY[face.V1], MapU[face.V1], MapV[face.V1],
                      ScreenX[face.V2], ScreenY[face.V2], MapU[face.V2], MapV[face.V2],
                      ScreenX[face.V3], ScreenY[face.V3], MapU[face.V3], MapV[face.V3], PhongMap);
  }
}

void ComposeTorusFrame() {
  ClearBuffer(ScreenBuffer);
  TransformVertices();
  CullFaces();
  SortVisibleFaces(VisibleCount);
  DrawVisibleFaces();  // farthest first: nearer faces paint over them
}

void TorusScene() {
  // Index i gets red i, green 10 + Round(i / 1.4), blue 20 + Round(i / 1.6), halves rounding up,
  // straight into the DAC: Palette keeps the black of the fade before.
  for (int i = 1; i <= 63; ++i) {
    SetDacEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                static_cast<uint8_t>(10 + (10 * i + 7) / 14),
                static_cast<uint8_t>(20 + (5 * i + 4) / 8));
  }

  ProjectionScale = 150;
  AngleA = 0;
  AngleB = 0;
  AngleC = 0;
  for (int16_t frame = 0; frame < kTorusFrames; ++frame) {
    ComposeTorusFrame();
    AngleA = static_cast<uint8_t>(AngleA + 2);
    AngleB = static_cast<uint8_t>(AngleB + 255);  // one step back
    AngleC = static_cast<uint8_t>(AngleC + 1);
    ShowScreenBuffer();
    CheckEscape();
  }
}
