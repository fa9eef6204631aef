/*
 * Draws paths, colours, gradients and pictures through cairo and hands the pixels back as straight
 * RGBA bytes. Fill, stroke and alpha live in a stack of states beside cairo's own, so save() and
 * restore() move both together; colour and alpha meet when a drawing call sets cairo's source.
 * Setters and path calls drop non-finite numbers, because a cairo context that meets an error
 * stays in it and ignores later drawing. Pixels come out through draw_image() for a one-off
 * bitmap, or through make_image() and coverage(), which copy from a living context.
 */
#include "platform/graphics/context.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define VEXA_STRAIGHT_AVX2 1
#include <immintrin.h>
#endif

namespace platform::graphics {

namespace {

// A stack for each thread, innermost context last. The pointers are not owned, so a pushed context
// has to outlive its matching pop_current().
thread_local std::vector<context*> t_current;

cairo_operator_t to_cairo(blend_mode m) {
  switch (m) {
    case blend_mode::copy: return CAIRO_OPERATOR_SOURCE;
    case blend_mode::clear: return CAIRO_OPERATOR_CLEAR;
    case blend_mode::multiply: return CAIRO_OPERATOR_MULTIPLY;
    case blend_mode::screen: return CAIRO_OPERATOR_SCREEN;
    case blend_mode::destination_out: return CAIRO_OPERATOR_DEST_OUT;
    // Leaves the switch for the return below, which also catches a value outside the enum.
    case blend_mode::normal: break;
  }
  return CAIRO_OPERATOR_OVER;
}

bool fin(double v) { return std::isfinite(v); }

}  // namespace

// Only finiteness is asked for: a negative width or height passes, and the methods below that need
// a positive size test for it themselves.
bool box::is_finite() const { return fin(x) && fin(y) && fin(w) && fin(h); }

// Null for a size or scale that is not finite, a scale that is not positive, a bitmap under one
// pixel or over kMaxImageSide, or a cairo failure.
std::unique_ptr<context> context::make(double width, double height, double scale, pixel_format format) {
  if (!fin(width) || !fin(height) || !fin(scale) || !(scale > 0)) return nullptr;
  // Part pixels round up: 33.5 units at scale 1.5 are 50.25, so 51 pixels. The small subtraction
  // absorbs floating-point noise, so a product of 100.00000000001 stays at 100 pixels and does not
  // grow to 101.
  const double pw = std::ceil(width * scale - 1e-9), ph = std::ceil(height * scale - 1e-9);
  // Comes before the casts to int, since converting a double outside int's range is undefined. The
  // product of two finite numbers can still overflow to infinity, which the upper limit stops.
  if (!(pw >= 1) || !(ph >= 1) || pw > kMaxImageSide || ph > kMaxImageSide) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(format == pixel_format::a8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32,
                                                  int(pw), int(ph));
  // On failure cairo returns an error object and not null, so the status tells, and the object is
  // destroyed like any other.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_t* cr = cairo_create(s);
  cairo_surface_destroy(s);  // the context keeps it
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    return nullptr;
  }
  std::unique_ptr<context> c(new context);
  c->m_cr = cr;
  c->m_owns = true;
  c->m_width = int(pw);
  c->m_height = int(ph);
  c->m_scale = scale;
  c->m_format = format;
  // User units from here on are `scale` pixels each; every later transform is put on top of this
  // one.
  cairo_scale(cr, scale, scale);
  return c;
}

// Borrows `cr`: the destructor leaves it alone, so the caller keeps it alive for as long as the
// wrapper. `scale` is only recorded, not applied, because the matrix of `cr` stays as the caller
// set it up. The size is read from image surfaces only.
std::unique_ptr<context> context::wrap(cairo_t* cr, double scale) {
  if (cr == nullptr || !fin(scale) || !(scale > 0)) return nullptr;
  std::unique_ptr<context> c(new context);
  c->m_cr = cr;
  c->m_scale = scale;
  cairo_surface_t* s = cairo_get_target(cr);
  if (cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) {
    c->m_width = cairo_image_surface_get_width(s);
    c->m_height = cairo_image_surface_get_height(s);
    c->m_format = cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8 ? pixel_format::a8 : pixel_format::rgba8;
  }
  return c;
}

context::~context() {
  if (m_owns) cairo_destroy(m_cr);
}

namespace {

// One premultiplied cairo pixel as straight R G B A bytes.
inline void straight_rgba_of(std::uint32_t v, std::uint8_t* o) {
  // The word is A R G B from the top byte down. Translucent colours are divided by alpha, with a /
  // 2 added to round to nearest: red 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
  const std::uint32_t a = v >> 24;
  o[3] = std::uint8_t(a);
  if (a == 255) {
    o[0] = std::uint8_t(v >> 16);
    o[1] = std::uint8_t(v >> 8);
    o[2] = std::uint8_t(v);
  } else if (a == 0) {
    o[0] = o[1] = o[2] = 0;
  } else {
    // The limit matters when a colour exceeds its alpha, which proper premultiplied data does not
    // have: 200 at alpha 100 gives 510, and without the limit the cast to a byte would wrap it to
    // 254.
    o[0] = std::uint8_t(std::min<std::uint32_t>(255, (((v >> 16) & 0xFF) * 255 + a / 2) / a));
    o[1] = std::uint8_t(std::min<std::uint32_t>(255, (((v >> 8) & 0xFF) * 255 + a / 2) / a));
    o[2] = std::uint8_t(std::min<std::uint32_t>(255, ((v & 0xFF) * 255 + a / 2) / a));
  }
}

// N pixels one by one (a run with translucent pixels); `out` may be `in`.
template <std::size_t N>
inline void straight_pixels(const std::uint8_t* in, std::uint8_t* out) {
  // Copying into a local array allows input of any alignment and finishes all reads before the
  // first write, which is what lets `out` be `in`.
  std::uint32_t words[N];
  std::memcpy(words, in, sizeof words);
  std::uint8_t bytes[4 * N];
  for (std::size_t k = 0; k < N; ++k) straight_rgba_of(words[k], bytes + 4 * k);
  std::memcpy(out, bytes, sizeof bytes);
}

#if defined(VEXA_STRAIGHT_AVX2)
// Eight pixels of any alpha, as straight_rgba_of() turns them: each colour
// c becomes min(255, (c * 255 + a / 2) / a), nothing for a = 0 (and c for
// a = 255). The quotient is taken in single floats and truncated, which is
// exact here: the dividend is an integer below 2^24 and the divisor at most
// 255, so the rounded quotient never reaches the next integer above the
// true one (its error stays below 1/a, the least distance to it).
[[gnu::target("avx2")]] inline __m256i straight_channel_avx2(__m256i v, int shift, __m256i half, __m256 divisor) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i c = _mm256_and_si256(_mm256_srli_epi32(v, shift), byte);
  const __m256i x = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c, 8), c), half);  // c * 255 + a / 2
  const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(x), divisor));
  // The minimum is a signed one. Where the divisor is 0 the conversion yields the most negative
  // integer, which passes through here, so the caller has to mask those pixels out.
  return _mm256_min_epi32(q, byte);
}

// Takes B G R A pixels in memory order and returns them as R G B A. Outside the clear pixels each
// channel is within 0..255 here, so the shifted channels cannot run into each other.
[[gnu::target("avx2")]] inline __m256i straight_eight_avx2(__m256i v) {
  const __m256i a = _mm256_srli_epi32(v, 24);
  const __m256 divisor = _mm256_cvtepi32_ps(a);
  const __m256i half = _mm256_srli_epi32(a, 1);
  const __m256i r = straight_channel_avx2(v, 16, half, divisor);
  const __m256i g = straight_channel_avx2(v, 8, half, divisor);
  const __m256i b = straight_channel_avx2(v, 0, half, divisor);
  const __m256i rgb = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(b, 16));
  // No alpha: no colour (the quotient of a division by zero is dropped).
  const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
  // The mask drops the colours of clear pixels, and alpha is put back unchanged from the input.
  return _mm256_or_si256(_mm256_andnot_si256(clear, rgb), _mm256_slli_epi32(a, 24));
}

// The whole runs of 32 pixels of straight_rgba_from_premultiplied() with
// AVX2: an opaque run takes one byte shuffle per eight pixels, a clear one
// nothing, any other eight pixels at a time. Answers how many pixels it did.
[[gnu::target("avx2")]] std::size_t straight_runs_avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  constexpr std::size_t kRun = 32;
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  // B G R A -> R G B A in every pixel.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                         10, 9, 8, 11, 14, 13, 12, 15);
  std::size_t i = 0;
  for (; i + kRun <= count; i += kRun) {
    const std::uint8_t* src = in + 4 * i;
    __m256i p[4];
    // All 128 bytes of the run are loaded before any is stored, so an in-place conversion does not
    // read its own output.
    for (int k = 0; k < 4; ++k) p[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * k));
    // A bit survives the AND only if it is set in all four registers, and is missing from the OR
    // only if it is clear in all four. One test on each result therefore speaks for the 32 pixels.
    const __m256i all = _mm256_and_si256(_mm256_and_si256(p[0], p[1]), _mm256_and_si256(p[2], p[3]));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(p[0], p[1]), _mm256_or_si256(p[2], p[3]));
    std::uint8_t* dst = out + 4 * i;
    // The byte mask is -1 when all 32 bytes compare equal, that is, when every alpha in the run is
    // 255.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(all, alpha), alpha)) == -1) {
      for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * k), _mm256_shuffle_epi8(p[k], order));
    } else if (_mm256_testz_si256(any, any)) {
      // In place the bytes are zero already. The test covered colour bytes too, so a run with
      // alpha 0 but stray colour takes the branch below, which zeroes the colour.
      if (out != in) std::memset(dst, 0, 4 * kRun);
    } else {
      for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * k), straight_eight_avx2(p[k]));
    }
  }
  // A multiple of 32; the caller carries on from this pixel.
  return i;
}
#endif

}  // namespace

// Works from the widest step to the narrowest, with `i` carried through: runs of 32 where AVX2 is
// there, then runs of 16, then single pixels. 55 pixels with AVX2 go as 32 + 16 + 7. `out` needs
// room for count * 4 bytes and may equal `in`.
void straight_rgba_from_premultiplied(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Runs of sixteen opaque pixels (most of a screen) have only their red
    // and blue bytes swapped (bytes R G B A in memory), and runs of sixteen
    // clear ones stay zero; only runs with translucent pixels go pixel by
    // pixel. Each run is read whole before it is written, so the conversion
    // may be done in place.
    constexpr std::size_t kRun = 16;
#if defined(VEXA_STRAIGHT_AVX2)
    // Asked once per process. The AVX2 functions are compiled for that instruction set by
    // attribute while the rest of the file is not, so they may only be called behind this test.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = straight_runs_avx2(in, out, count);
#endif
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    const __m128i red_blue = _mm_set1_epi32(0x00FF00FF);
    const __m128i zero = _mm_setzero_si128();
    // Swaps bytes 0 and 2 of each pixel by exchanging the halves of the masked word: 0xFF112233
    // gives 0x00110033, turned to 0x00330011, and with the kept 0xFF002200 makes 0xFF332211.
    const auto swapped = [&](__m128i v) {
      const __m128i rb = _mm_and_si128(v, red_blue);
      const __m128i br = _mm_or_si128(_mm_slli_epi32(rb, 16), _mm_srli_epi32(rb, 16));
      return _mm_or_si128(_mm_andnot_si128(red_blue, v), br);
    };
    for (; i + kRun <= count; i += kRun) {
      const std::uint8_t* src = in + 4 * i;
      const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
      const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
      const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48));
      const __m128i all = _mm_and_si128(_mm_and_si128(p0, p1), _mm_and_si128(p2, p3));
      const __m128i any = _mm_or_si128(_mm_or_si128(p0, p1), _mm_or_si128(p2, p3));
      std::uint8_t* dst = out + 4 * i;
      // 0xFFFF means that all 16 bytes compare equal, so the alphas of all sixteen pixels are 255.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), swapped(p0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), swapped(p1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), swapped(p2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), swapped(p3));
      } else if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) {
        if (out != in) std::memset(dst, 0, 4 * kRun);
      } else {
        straight_pixels<kRun>(src, dst);
      }
    }
#else
    for (; i + kRun <= count; i += kRun) {
      std::uint32_t words[kRun];
      std::memcpy(words, in + 4 * i, sizeof words);
      // Each starts at the neutral value of its operation: all ones for the AND, zero for the OR.
      std::uint32_t all = 0xFFFFFFFFu, any = 0;
      for (std::size_t k = 0; k < kRun; ++k) {
        all &= words[k];
        any |= words[k];
      }
      if ((all >> 24) == 255) {
        for (std::size_t k = 0; k < kRun; ++k) {
          const std::uint32_t v = words[k];
          // Green and alpha stay in place while red and blue change places, the same result as the
          // SSE2 version.
          words[k] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        }
        std::memcpy(out + 4 * i, words, sizeof words);
      } else if (any == 0) {
        if (out != in) std::memset(out + 4 * i, 0, sizeof words);
      } else {
        straight_pixels<kRun>(in + 4 * i, out + 4 * i);
      }
    }
#endif
  }
  // The remainder of fewer than 16 pixels, or the entire input on a big-endian machine, where `i`
  // is still 0.
  for (; i < count; ++i) straight_pixels<1>(in + 4 * i, out + 4 * i);
}

// Checks size and scale as make() does, but lets cairo draw straight into the returned image's
// buffer, which spares a second bitmap and a copy. An empty image stands for failure. The context
// given to `draw` ends with this call, so the callback must not hold on to it.
image context::draw_image(double width, double height, double scale, const std::function<void(context&)>& draw) {
  image out;
  if (!fin(width) || !fin(height) || !fin(scale) || !(scale > 0)) return out;
  const double pw = std::ceil(width * scale - 1e-9), ph = std::ceil(height * scale - 1e-9);
  if (!(pw >= 1) || !(ph >= 1) || pw > kMaxImageSide || ph > kMaxImageSide) return out;
  const int w = int(pw), h = int(ph);
  // ARGB32 rows need no padding (four bytes a pixel), so cairo can draw into
  // the image's rows as they stand; the value-initialised buffer is the
  // clear bitmap.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != w * 4) return out;
  out.rgba.resize(std::size_t(w) * h * 4);
  cairo_surface_t* s = cairo_image_surface_create_for_data(out.rgba.data(), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  cairo_t* cr = cairo_create(s);
  // One check covers both objects: a context created on a failed surface takes over that surface's
  // error.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return {};
  }
  {
    std::unique_ptr<context> c(new context);
    c->m_cr = cr;
    c->m_owns = true;  // the context's end lets go of the surface
    c->m_width = w;
    c->m_height = h;
    c->m_scale = scale;
    cairo_scale(cr, scale, scale);
    draw(*c);
    cairo_surface_flush(s);
  }
  // Nothing else holds the surface (a pattern made from the context's
  // target is gone with the context's state), so the buffer is ours again.
  cairo_surface_finish(s);
  // Cairo's memory use of the buffer ended with the finish above; this gives back the reference
  // taken at creation.
  cairo_surface_destroy(s);
  out.width = w;
  out.height = h;
  out.scale = scale;
  // Has to come after cairo is done, because cairo reads and writes premultiplied native words in
  // this same buffer. The conversion runs in place.
  straight_rgba_from_premultiplied(out.rgba.data(), out.rgba.data(), std::size_t(w) * h);
  return out;
}

// A copy of the pixels as they stand; drawing may go on afterwards. Empty when the target is not
// an image surface, which can happen with a wrapped context.
image context::make_image() const {
  image out;
  cairo_surface_t* s = cairo_get_target(m_cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return out;
  // Drawing that cairo still holds back has to reach the memory before the bytes are read
  // directly.
  cairo_surface_flush(s);
  out.width = cairo_image_surface_get_width(s);
  out.height = cairo_image_surface_get_height(s);
  out.scale = m_scale;
  out.rgba.resize(std::size_t(out.width) * out.height * 4);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const bool a8 = cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8;
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* o = out.rgba.data() + std::size_t(y) * out.width * 4;
    // Source rows are `stride` bytes apart and may be padded, while the image's rows are packed,
    // so each side steps by its own row length.
    const unsigned char* row = data + std::size_t(y) * stride;
    if (a8) {
      for (int x = 0; x < out.width; ++x, o += 4) {
        // A mask has no colour, so it becomes white with the coverage as its straight alpha.
        o[0] = o[1] = o[2] = 255;
        o[3] = row[x];
      }
      continue;
    }
    straight_rgba_from_premultiplied(row, o, std::size_t(out.width));
  }
  return out;
}

// The raw mask bytes, one per pixel, top row first and without row padding; empty for a target
// that is not A8. The row-by-row copy is needed because cairo pads A8 rows: a width of 5 has a
// stride of 8.
std::vector<std::uint8_t> context::coverage() const {
  cairo_surface_t* s = cairo_get_target(m_cr);
  if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE || cairo_image_surface_get_format(s) != CAIRO_FORMAT_A8)
    return {};
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<std::uint8_t> out(std::size_t(w) * h);
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y) std::copy_n(data + std::size_t(y) * stride, w, out.data() + std::size_t(y) * w);
  return out;
}

void context::push_current(context& c) { t_current.push_back(&c); }
// A pop on an empty stack is ignored.
void context::pop_current() {
  if (!t_current.empty()) t_current.pop_back();
}
context* context::current() { return t_current.empty() ? nullptr : t_current.back(); }

// The new top starts as a copy, so colours and alpha carry over until they are changed. Cairo
// saves the rest: matrix, clip, line settings and operator, but not the current path.
void context::save() {
  cairo_save(m_cr);
  m_states.push_back(m_states.back());
}

// The two stacks must shrink together. The lowest state stays, so m_states.back() keeps something
// to refer to.
void context::restore() {
  if (m_states.size() <= 1) return;  // unbalanced restore: nothing to give back
  cairo_restore(m_cr);
  m_states.pop_back();
}

void context::translate(double x, double y) {
  if (fin(x) && fin(y)) cairo_translate(m_cr, x, y);
}
// A factor of 0 would leave a matrix that cannot be inverted, which puts the cairo context in its
// lasting error state. Negative factors mirror.
void context::scale_by(double sx, double sy) {
  if (fin(sx) && fin(sy) && sx != 0 && sy != 0) cairo_scale(m_cr, sx, sy);
}
void context::rotate(double radians) {
  if (fin(radians)) cairo_rotate(m_cr, radians);
}
// Maps x to a * x + c * y + tx and y to b * x + d * y + ty, applied to coordinates before the
// transform already set. A zero determinant is refused, as with 1, 2, 2, 4, where 1 * 4 - 2 * 2 =
// 0.
void context::concat(double a, double b, double c, double d, double tx, double ty) {
  if (!(fin(a) && fin(b) && fin(c) && fin(d) && fin(tx) && fin(ty)) || a * d - b * c == 0) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, a, b, c, d, tx, ty);
  cairo_transform(m_cr, &m);
}

// Only stored here. It reaches cairo at the next fill, so an alpha set after the colour still
// counts.
void context::set_fill_color(color c) {
  if (c.is_finite()) m_states.back().fill = c.clamped();
}
void context::set_stroke_color(color c) {
  if (c.is_finite()) m_states.back().stroke = c.clamped();
}
void context::set_line_width(double w) {
  if (fin(w) && w >= 0) cairo_set_line_width(m_cr, w);
}
void context::set_line_cap(line_cap c) {
  cairo_set_line_cap(m_cr, c == line_cap::round    ? CAIRO_LINE_CAP_ROUND
                           : c == line_cap::square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}
void context::set_line_join(line_join j) {
  cairo_set_line_join(m_cr, j == line_join::round   ? CAIRO_LINE_JOIN_ROUND
                            : j == line_join::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                    : CAIRO_LINE_JOIN_MITER);
}
// Negative or non-finite input leaves the previous dash in force. An empty or all-zero pattern
// means a solid line; cairo would treat the all-zero one as an error.
void context::set_dash(const std::vector<double>& lengths, double phase) {
  double sum = 0;
  for (double v : lengths) {
    if (!fin(v) || v < 0) return;
    sum += v;
  }
  if (!fin(phase)) return;
  if (lengths.empty() || sum == 0) {
    cairo_set_dash(m_cr, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(m_cr, lengths.data(), int(lengths.size()), phase);
}
void context::set_blend_mode(blend_mode m) { cairo_set_operator(m_cr, to_cairo(m)); }
// Replaces the state's alpha and does not multiply into it, so nested fades have to be multiplied
// by the caller.
void context::set_alpha(double a) {
  if (fin(a)) m_states.back().alpha = std::clamp(a, 0.0, 1.0);
}
double context::alpha() const { return m_states.back().alpha; }

void context::begin_path() { cairo_new_path(m_cr); }
void context::move_to(double x, double y) {
  if (fin(x) && fin(y)) cairo_move_to(m_cr, x, y);
}
void context::line_to(double x, double y) {
  if (fin(x) && fin(y)) cairo_line_to(m_cr, x, y);
}
void context::curve_to(double x1, double y1, double x2, double y2, double x, double y) {
  if (fin(x1) && fin(y1) && fin(x2) && fin(y2) && fin(x) && fin(y)) cairo_curve_to(m_cr, x1, y1, x2, y2, x, y);
}
void context::close_path() { cairo_close_path(m_cr); }
void context::add_rect(const box& r) {
  if (r.is_finite()) cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
}
void context::add_rounded_rect(const box& r, double radius) {
  if (!r.is_finite() || !fin(radius)) return;
  // Turns a box with negative sides into the same area with positive ones, so the corner arcs
  // below fall in the right places.
  const double x0 = std::min(r.x, r.x + r.w), y0 = std::min(r.y, r.y + r.h);
  const double w = std::abs(r.w), h = std::abs(r.h);
  // Held to half of the shorter side so that arcs cannot overlap: a 10 x 4 box with radius 5 gets
  // radius 2.
  radius = std::min({radius, w / 2, h / 2});
  if (!(radius > 0)) return add_rect({x0, y0, w, h});
  // Without a fresh sub-path the first arc would be joined by a line to wherever the path stood.
  cairo_new_sub_path(m_cr);
  // The corners run from top right to bottom right, bottom left and top left; cairo_arc draws the
  // straight edge from the end of one to the start of the next.
  cairo_arc(m_cr, x0 + w - radius, y0 + radius, radius, -M_PI / 2, 0);
  cairo_arc(m_cr, x0 + w - radius, y0 + h - radius, radius, 0, M_PI / 2);
  cairo_arc(m_cr, x0 + radius, y0 + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(m_cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(m_cr);
}
void context::add_ellipse(const box& r) {
  if (!r.is_finite() || r.w == 0 || r.h == 0) return;
  // A unit circle is stretched to the box. The matrix is put back before anything is stroked, so
  // the outline keeps an even line width; the path survives the restore because it is not part of
  // the saved state.
  cairo_save(m_cr);
  cairo_translate(m_cr, r.x + r.w / 2, r.y + r.h / 2);
  cairo_scale(m_cr, r.w / 2, r.h / 2);
  cairo_new_sub_path(m_cr);
  cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(m_cr);
  cairo_restore(m_cr);
}
// Clockwise is the direction of growing angles, as seen with y pointing down. The arc continues
// the open path: an existing current point is joined to its start by a line.
void context::add_arc(double cx, double cy, double radius, double start, double end, bool clockwise) {
  if (!(fin(cx) && fin(cy) && fin(radius) && fin(start) && fin(end)) || radius < 0) return;
  if (clockwise)
    cairo_arc(m_cr, cx, cy, radius, start, end);
  else
    cairo_arc_negative(m_cr, cx, cy, radius, start, end);
}

// Cairo has a single source for fills, strokes and gradients, so it is set anew before each
// drawing. The alphas multiply: a colour at 0.5 under a state alpha of 0.5 is drawn at 0.25.
void context::apply_source(color c) {
  cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a * m_states.back().alpha);
}

color context::fill_color() const { return m_states.back().fill; }

// Uses up the current path. The rule is set each time because a wrapped cairo context may arrive
// with another one.
void context::fill_path() {
  apply_source(m_states.back().fill);
  cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(m_cr);
}
void context::stroke_path() {
  apply_source(m_states.back().stroke);
  cairo_stroke(m_cr);
}
// Keeps the path, so the same outline can be filled or stroked again.
void context::stroke_path_preserve() {
  apply_source(m_states.back().stroke);
  cairo_stroke_preserve(m_cr);
}
// Intersects with the clip in force and uses up the path; the clip grows again only through
// restore().
void context::clip() {
  cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(m_cr);
}
// Discards a path under construction, as do the other rectangle calls below that start a new path.
void context::clip_to_rect(const box& r) {
  if (!r.is_finite()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
  cairo_clip(m_cr);
}
void context::fill_rect(const box& r) {
  if (!r.is_finite()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
  fill_path();
}
void context::stroke_rect(const box& r) {
  if (!r.is_finite()) return;
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
  stroke_path();
}
// Makes the area transparent within the clip, whatever the colour, alpha or blend mode. Cairo's
// own save is enough for the operator, since m_states does not change.
void context::clear_rect(const box& r) {
  if (!r.is_finite()) return;
  cairo_save(m_cr);
  cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
  cairo_fill(m_cr);
  cairo_restore(m_cr);
}
// Paints the whole clip area with the current blend mode and alpha; the stored fill colour and the
// current path stay as they are.
void context::fill_all(color c) {
  if (!c.is_finite()) return;
  apply_source(c.clamped());
  cairo_paint(m_cr);
}

// Fills the clip area, not the path. The state's alpha is worked into both stops. With `extend`
// the end colours go on past the two points; without it nothing is drawn there.
void context::draw_linear_gradient(color c0, color c1, double x0, double y0, double x1, double y1, bool extend) {
  if (!c0.is_finite() || !c1.is_finite() || !(fin(x0) && fin(y0) && fin(x1) && fin(y1))) return;
  c0 = c0.clamped();
  c1 = c1.clamped();
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, y0, x1, y1);
  const double a = m_states.back().alpha;
  cairo_pattern_add_color_stop_rgba(g, 0, c0.r, c0.g, c0.b, c0.a * a);
  cairo_pattern_add_color_stop_rgba(g, 1, c1.r, c1.g, c1.b, c1.a * a);
  cairo_pattern_set_extend(g, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
  cairo_set_source(m_cr, g);
  cairo_paint(m_cr);
  // The context holds its own reference as long as the gradient is its source.
  cairo_pattern_destroy(g);
}

// `src` is in the picture's units and `r` in the context's. Empty sources and zero-sized targets
// draw nothing, while a negative target side mirrors the part.
void context::draw_picture_part(const picture& p, const box& src, const box& r) {
  if (!src.is_finite() || !r.is_finite() || src.w <= 0 || src.h <= 0 || r.w == 0 || r.h == 0) return;
  cairo_surface_t* s = p.surface();
  if (s == nullptr) return;
  const double k = p.scale();
  // The part as a surface of its own, so the filter repeats the part's own
  // edge pixels (not its neighbours') and stretched slices show no seams.
  const double px = std::clamp(std::round(src.x * k), 0.0, double(p.pixel_width()));
  const double py = std::clamp(std::round(src.y * k), 0.0, double(p.pixel_height()));
  // Rounds the far edge and not the width, so neighbouring parts share an edge: from 3.3 to 6.6 at
  // scale 2 is pixels 7 to 13, and the next part starts at 13.
  const double pw = std::clamp(std::round((src.x + src.w) * k), px, double(p.pixel_width())) - px;
  const double ph = std::clamp(std::round((src.y + src.h) * k), py, double(p.pixel_height())) - py;
  // Drops slices that round to no pixels, such as those of a zero cap, before pw and ph are used
  // as divisors.
  if (pw < 1 || ph < 1) return;
  const bool whole = px == 0 && py == 0 && pw == p.pixel_width() && ph == p.pixel_height();
  // Either way this holds one reference of its own, which the destroy at the end gives back.
  cairo_surface_t* part = whole ? cairo_surface_reference(s) : cairo_surface_create_for_rectangle(s, px, py, pw, ph);
  cairo_save(m_cr);
  cairo_new_path(m_cr);
  cairo_rectangle(m_cr, r.x, r.y, r.w, r.h);
  cairo_clip(m_cr);
  cairo_translate(m_cr, r.x, r.y);
  // One source pixel now covers r.w / pw units: 20 pixels across a width of 50 are 2.5 units each.
  cairo_scale(m_cr, r.w / pw, r.h / ph);
  cairo_set_source_surface(m_cr, part, 0, 0);
  // Filtering at the border would otherwise mix in transparent pixels from outside the part and
  // fade its edges.
  cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(m_cr, m_states.back().alpha);
  cairo_restore(m_cr);
  cairo_surface_destroy(part);
}

// A picture without caps is stretched whole; a resizable one is cut into nine slices, where
// corners keep their size, edges stretch one way and the centre both ways.
void context::draw_picture(const picture& p, const box& r) {
  if (!r.is_finite()) return;
  const double w = p.width(), h = p.height();
  if (!p.resizable()) return draw_picture_part(p, {0, 0, w, h}, r);
  const cap_insets& in = p.insets();
  // Corners keep their size unless the rect is smaller than both caps; then
  // the caps share the room in proportion.
  const double kx = (in.left + in.right) > std::abs(r.w) ? std::abs(r.w) / (in.left + in.right) : 1.0;
  // Caps of 10 and 30 in a height of 20 get the factor 0.5 and become 5 and 15. With no caps the
  // comparison is false, so there is no division by zero.
  const double ky = (in.top + in.bottom) > std::abs(r.h) ? std::abs(r.h) / (in.top + in.bottom) : 1.0;
  // Four cut lines on each axis bound three slices: sx and sy in the picture, dx and dy at the
  // target.
  const double sx[4] = {0, in.left, w - in.right, w};
  const double sy[4] = {0, in.top, h - in.bottom, h};
  double dx[4] = {r.x, r.x + in.left * kx, r.x + r.w - in.right * kx, r.x + r.w};
  double dy[4] = {r.y, r.y + in.top * ky, r.y + r.h - in.bottom * ky, r.y + r.h};
  // The slices meet on whole device pixels: meeting inside one, each would
  // cover it in part and an opaque picture would leave a see-through row or
  // column there (caps that share the room, or caps of a picture made for
  // another scale than the drawing's).
  cairo_matrix_t m;
  cairo_get_matrix(m_cr, &m);
  // Only a matrix without rotation or skew keeps the cut lines parallel to the pixel grid;
  // otherwise the lines stay unrounded.
  if (m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0) {
    // Goes to device pixels, rounds and comes back: 5.3 at scale 2 and offset 0 is 10.6, rounds to
    // 11 and returns as 5.5.
    auto snap = [](double v, double scale, double offset) { return (std::round(v * scale + offset) - offset) / scale; };
    auto snapInner = [&](double (&d)[4], double scale, double offset) {
      const double lo = std::min(d[0], d[3]), hi = std::max(d[0], d[3]);
      // Only the two inner lines move; the outer edges stay where the caller put them, and the
      // limits keep a rounded line from leaving the rect.
      for (int i : {1, 2}) d[i] = std::clamp(snap(d[i], scale, offset), lo, hi);
      // A rect drawn backwards keeps its order.
      if ((d[3] - d[0]) * (d[2] - d[1]) < 0) d[2] = d[1];
    };
    snapInner(dx, m.xx, m.x0);
    snapInner(dy, m.yy, m.y0);
  }
  // Adjacent slices take their shared line from the same array entry, so they meet without a gap.
  // Slices left with no size are skipped by draw_picture_part().
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      draw_picture_part(p, {sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]},
                        {dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]});
}

}  // namespace platform::graphics
