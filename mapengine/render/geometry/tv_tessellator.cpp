#include "mapengine/render/geometry/tv_tessellator.hpp"

#include <GL/glu.h>

#include <deque>

#include "mapengine/render/geometry/glfloat_point_list.hpp"

namespace {

struct TessRun {
  TvTessResult* out = nullptr;
  std::deque<double> combined;  // coordinates of combine vertices (stable addresses)
  int pending[3] = {0, 0, 0};
  int inTriangle = 0;
  bool failed = false;
};

// Vertex data handed to GLU is the output index stored in a pointer.
void* IndexToData(intptr_t i) { return reinterpret_cast<void*>(i); }
int DataToIndex(void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

void GLAPIENTRY OnBegin(GLenum, void* data) { static_cast<TessRun*>(data)->inTriangle = 0; }

void GLAPIENTRY OnVertex(void* vertex, void* data) {
  auto* run = static_cast<TessRun*>(data);
  run->pending[run->inTriangle++] = DataToIndex(vertex);
  if (run->inTriangle == 3) {
    run->out->triangles.insert(run->out->triangles.end(), run->pending, run->pending + 3);
    run->inTriangle = 0;
  }
}

void GLAPIENTRY OnEnd(void*) {}
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY OnError(GLenum, void* data) { static_cast<TessRun*>(data)->failed = true; }

void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** outData, void* data) {
  auto* run = static_cast<TessRun*>(data);
  TvTessResult* out = run->out;
  const int index = out->VertexCount();
  out->vertices.insert(out->vertices.end(), {static_cast<float>(coords[0]), static_cast<float>(coords[1]),
                                             static_cast<float>(coords[2])});
  out->inputIndex.push_back(-1);
  *outData = IndexToData(index);
}

}  // namespace

TvTessellator::TvTessellator() {
  GLUtesselator* tess = gluNewTess();
  m_tess = tess;
  if (tess == nullptr) return;
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessNormal(tess, 0, 0, 1);
  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(OnBegin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(OnVertex));
  gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(OnEnd));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(OnEdgeFlag));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(OnError));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(OnCombine));
}

TvTessellator::~TvTessellator() {
  if (m_tess != nullptr) gluDeleteTess(static_cast<GLUtesselator*>(m_tess));
}

bool TvTessellator::Tessellate(const GlfloatPointList& points, TvTessResult* out) {
  *out = TvTessResult();
  auto* tess = static_cast<GLUtesselator*>(m_tess);
  if (tess == nullptr) return false;
  const int total = points.Total();
  std::vector<double> coords(static_cast<size_t>(total) * 3);
  out->vertices.reserve(static_cast<size_t>(total) * 3);
  out->inputIndex.reserve(static_cast<size_t>(total));
  int next = 0;
  for (int part = 0; part < points.PartCount(); ++part) {
    const float* p = points.PartPoints(part);
    for (int i = 0; i < points.PartPointCount(part); ++i, ++next) {
      for (int k = 0; k < 3; ++k) coords[3 * static_cast<size_t>(next) + k] = p[3 * i + k];
      out->vertices.insert(out->vertices.end(), {p[3 * i], p[3 * i + 1], p[3 * i + 2]});
      out->inputIndex.push_back(next);
    }
  }
  TessRun run;
  run.out = out;
  bool any = false;
  gluTessBeginPolygon(tess, &run);
  int base = 0;
  for (int part = 0; part < points.PartCount(); ++part) {
    const int n = points.PartPointCount(part);
    if (n >= 3) {
      any = true;
      gluTessBeginContour(tess);
      for (int i = 0; i < n; ++i) gluTessVertex(tess, &coords[3 * static_cast<size_t>(base + i)], IndexToData(base + i));
      gluTessEndContour(tess);
    }
    base += n;
  }
  gluTessEndPolygon(tess);
  if (run.failed || !any || out->triangles.empty()) {
    *out = TvTessResult();
    return false;
  }
  return true;
}
