// The torus' start-up: mesh, face and vertex normals, trigonometric tables and the light map, and
// the unit's load-time state. Intro layer.
#include <cmath>
#include <cstring>

#include "intro/display/primitives.h"
#include "intro/torus/torus.h"
#include "platform/heap.h"
#include "platform/vga.h"

TorusMeshRecord TorusMesh;
int32_t CosineTable[256];
int32_t SineTable[256];
uint8_t* PhongMap = nullptr;

namespace {

constexpr size_t kPhongMapBytes = 65536;

// Nearest integer, halves away from zero. No value rounded here lies near a half, so doubles give
// the same integers as the wider reals the tables were first computed with.
int32_t Round(double value) { return static_cast<int32_t>(std::round(value)); }

// A turn is 255 table steps, not 256: the divisor is 255 / 6.283.
void FillTrigTables() {
  for (int t = 0; t < 256; ++t) {
    CosineTable[t] = Round(std::cos(t / 40.585707465) * 128);
    SineTable[t] = Round(std::sin(t / 40.585707465) * 128);
  }
}

// sin^4 across the map: 1 on the borders, 63 in the middle. The same 256 values serve rows and
// columns, so each is evaluated once.
void FillPhongMap() {
  double fourth[256];
  for (int t = 0; t < 256; ++t) {
    const double s = std::sin(t / 81.487);
    fourth[t] = (s * s) * (s * s);
  }
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      PhongMap[y * 256 + x] = static_cast<uint8_t>(Round(fourth[y] * fourth[x] * 62) + 1);
    }
  }
}

}  // namespace

void BuildTorusMesh() {
  TorusMeshRecord& mesh = TorusMesh;
  mesh.VertexCount = kTorusVertices;
  mesh.FaceCount = kTorusFaces;

  // The four divisors differ slightly on purpose; the integer mesh keeps the asymmetry they give.
  int16_t n = 1;
  for (int j = 0; j < kTorusRings; ++j) {
    const double centreX = std::cos(j / 2.546479089) * 170;
    const double centreY = std::sin(j / 2.546479089) * 170;
    for (int k = 0; k < kTorusSegments; ++k) {
      mesh.VertexX[n] =
          static_cast<int16_t>(Round((std::cos(j / 2.546) * std::cos(k / 1.592)) * 50 + centreX));
      mesh.VertexY[n] =
          static_cast<int16_t>(Round((std::sin(j / 2.546) * std::cos(k / 1.592)) * 50 + centreY));
      mesh.VertexZ[n] = static_cast<int16_t>(Round(std::sin(k / 1.59154931) * 90));
      ++n;
    }
  }

  // Two triangles per quad between ring j and ring j + 1; ring 16 is ring 0, segment 10 segment 0.
  for (int j = 0; j < kTorusRings; ++j) {
    for (int k = 0; k < kTorusSegments; ++k) {
      const int k1 = (k + 1) % kTorusSegments;
      const int base = kTorusSegments * j;
      const int f = 2 * (base + k) + 1;
      mesh.Faces[f] = {static_cast<int16_t>((base + k + 10) % kTorusVertices + 1),
                       static_cast<int16_t>(base + k1 + 1), static_cast<int16_t>(base + k + 1)};
      mesh.Faces[f + 1] = {static_cast<int16_t>((base + k + 10) % kTorusVertices + 1),
                           static_cast<int16_t>((base + k1 + 10) % kTorusVertices + 1),
                           static_cast<int16_t>(base + k1 + 1)};
    }
  }

  for (int f = 1; f <= mesh.FaceCount; ++f) {
    const TorusFace& face = mesh.Faces[f];
    const int32_t ux = mesh.VertexX[face.V2] - mesh.VertexX[face.V1];
    const int32_t uy = mesh.VertexY[face.V2] - mesh.VertexY[face.V1];
    const int32_t uz = mesh.VertexZ[face.V2] - mesh.VertexZ[face.V1];
    const int32_t wx = mesh.VertexX[face.V3] - mesh.VertexX[face.V1];
    const int32_t wy = mesh.VertexY[face.V3] - mesh.VertexY[face.V1];
    const int32_t wz = mesh.VertexZ[face.V3] - mesh.VertexZ[face.V1];
    mesh.FaceNormalX[f] = static_cast<int16_t>(uy * wz - wy * uz);
    mesh.FaceNormalY[f] = static_cast<int16_t>(uz * wx - wz * ux);
    mesh.FaceNormalZ[f] = static_cast<int16_t>(ux * wy - wx * uy);
  }
}

void ComputeVertexNormals() {
  TorusMeshRecord& mesh = TorusMesh;
  for (int v = 1; v <= mesh.VertexCount; ++v) {
    int32_t sumX = 0, sumY = 0, sumZ = 0;
    int32_t count = 0;
    for (int f = 1; f <= mesh.FaceCount; ++f) {
      const TorusFace& face = mesh.Faces[f];
      if (face.V1 == v || face.V2 == v || face.V3 == v) {
        sumX += mesh.FaceNormalX[f];
        sumY += mesh.FaceNormalY[f];
        sumZ += mesh.FaceNormalZ[f];
        ++count;
      }
    }
    if (count == 0) continue;  // a vertex in no face keeps its zero normal
    const double x = static_cast<double>(sumX) / count;
    const double y = static_cast<double>(sumY) / count;
    const double z = static_cast<double>(sumZ) / count;
    const double length = std::sqrt(x * x + y * y + z * z);
    mesh.VertexNormalX[v] = static_cast<int16_t>(Round(x / length * 120));
    mesh.VertexNormalY[v] = static_cast<int16_t>(Round(y / length * 120));
    mesh.VertexNormalZ[v] = static_cast<int16_t>(Round(z / length * 120));
  }
}

void InitTorus() {
  ScreenBuffer = pc::GetMem(pc::kScreenBytes);
  BuildTorusMesh();
  ComputeVertexNormals();
  FillTrigTables();
  PhongMap = pc::GetMem(kPhongMapBytes);
  FillPhongMap();
}

void ResetTorusState() {
  TorusMesh = TorusMeshRecord{};
  std::memset(CosineTable, 0, sizeof CosineTable);
  std::memset(SineTable, 0, sizeof SineTable);
  PhongMap = nullptr;

  AngleA = 0;
  AngleB = 0;
  AngleC = 0;
  ProjectionScale = 0;
  std::memset(ScreenX, 0, sizeof ScreenX);
  std::memset(ScreenY, 0, sizeof ScreenY);
  std::memset(DepthZ, 0, sizeof DepthZ);
  std::memset(MapU, 0, sizeof MapU);
  std::memset(MapV, 0, sizeof MapV);
  std::memset(VisibleFaces, 0, sizeof VisibleFaces);
  std::memset(FaceDepth, 0, sizeof FaceDepth);
  VisibleCount = 0;

  std::memset(SpanOffsetTable, 0, sizeof SpanOffsetTable);
}
