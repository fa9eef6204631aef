/*
 * Turns label texts into textures in two stages. A task composes an RGBA bitmap from character
 * widths and bordered glyphs, requesting absent glyphs first, and posts a result; processing that
 * result uploads the bitmap. The upload packs the text onto shared pages, or gives it a texture of
 * its own when no page can take it. In the texture cache, records and places run in parallel and a
 * record's slot equals its index, so whatever drops records must renumber the rest. That cache
 * takes no lock and calls GL, so it belongs to the thread holding the GL context, while the width
 * table has a mutex.
 */
#include "mapengine/render/label/label_maker.hpp"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "mapengine/base/base_text.hpp"
#include "mapengine/data/core/tg_async_task_manager.hpp"

// ---- character widths ----

uint32_t CharacterInfoCache::NextGeneration() {
  // The counter is shared by all instances in the process. Relaxed order is enough, since only the
  // uniqueness of the number matters and no other data is published through it.
  static std::atomic<uint32_t> last{0};
  uint32_t g = last.fetch_add(1, std::memory_order_relaxed) + 1;
  while (g == 0) g = last.fetch_add(1, std::memory_order_relaxed) + 1;  // 0 stands for "not measured"
  return g;
}

void CharacterInfoCache::SetWidthCallback(vx_label_width_fn fn, void* context) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Setting the same pair again keeps the generation, so repeating the call at every frame does
  // not make texts be measured anew.
  if (fn == m_fn && context == m_context) return;
  m_fn = fn;
  m_context = context;
  m_generation.store(NextGeneration(), std::memory_order_relaxed);
}

size_t CharacterInfoCache::Size() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_widths.size();
}

int CharacterInfoCache::GetCharWidth(uint16_t code) {
  // Ideographs return before the lock and never enter the table, which leaves its room to
  // characters whose widths differ.
  if (Vexabase_IsCJKChar(code) != 0) return m_cell;
  vx_label_width_fn fn = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_widths.find(code);
    if (it != m_widths.end()) return it->second;
    // The callback and its context are copied under one lock, so the call below cannot pair a new
    // function with an old context.
    fn = m_fn;
    context = m_context;
  }
  // This fallback is not stored, so the character is asked for properly once a callback is set.
  if (fn == nullptr) return m_cell;
  // The host is asked outside the lock, so its answer may take its time.
  uint8_t width = static_cast<uint8_t>(std::min(m_cell, 255));
  // The width starts as the cell size, capped at 255 to fit a byte, so a callback that writes
  // nothing yields that value.
  fn(context, &code, 1, m_cell, &width);
  std::lock_guard<std::mutex> lock(m_mutex);
  // The lock was released meanwhile, so two threads may both ask for one character; the later
  // answer simply overwrites the earlier.
  if (m_widths.size() >= kCapacity) m_widths.clear();
  m_widths[code] = width;
  return width;
}

// ---- halo ----

namespace {

// The bordered glyph with a solid square halo of radius `solid` around each
// covered pixel and a soft ring at distance solid + 1; see extend_border.
std::vector<uint8_t> BorderGlyphWithRing(const uint8_t* glyph, int width, int height, int solid) {
  std::vector<uint8_t> out;
  // An empty vector is the failure value here and below; AddCharFont tests for it before storing
  // anything.
  if (glyph == nullptr || width <= 0 || height <= 0) return out;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  try {
    out.assign(w * h * 2, 0);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
  // Coverage goes to the even bytes and the halo to the odd ones, which start at 0. Pixel i is
  // therefore at bytes 2i and 2i + 1, the layout DrawMemStringNew reads.
  for (size_t i = 0; i < w * h; ++i) out[i * 2] = glyph[i];
  // The reach includes the soft ring: with solid 2 it is 3, so each covered pixel touches a 7 x 7
  // square around it.
  const int reach = solid + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = glyph[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
      if (v == 0) continue;
      for (int dy = -reach; dy <= reach; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -reach; dx <= reach; ++dx) {
          const int nx = x + dx;
          // A pixel gives no halo to itself, only to its neighbours, so a lone covered pixel keeps
          // halo 0.
          if ((dx == 0 && dy == 0) || nx < 0 || nx >= width) continue;
          const size_t n = static_cast<size_t>(ny) * w + static_cast<size_t>(nx);
          const uint8_t own = glyph[n];
          uint8_t& halo = out[n * 2 + 1];
          // The larger of the two offsets is the distance, which makes the halo square rather than
          // round. The halo fills what the glyph leaves: coverage 100 gets 155, and an uncovered
          // pixel gets 255.
          if (std::max(std::abs(dx), std::abs(dy)) <= solid) {
            halo = static_cast<uint8_t>(255 - own);
          } else if (own > 0) {
            halo = static_cast<uint8_t>(255 - own);
          } else {
            // Taking the maximum makes the result independent of scan order: a ring of 80 and one
            // of 200 give 200, and a solid 255 set earlier is not lowered.
            halo = std::max(halo, v);
          }
        }
      }
    }
  }
  return out;
}

}  // namespace

std::vector<uint8_t> extend_border(const uint8_t* glyph, int width, int height) {
  return BorderGlyphWithRing(glyph, width, height, 2);
}

std::vector<uint8_t> extend_border_android(const uint8_t* glyph, int width, int height) {
  return BorderGlyphWithRing(glyph, width, height, 1);
}

// ---- composition ----

void DrawMemStringNew(const LabelDesc& desc, uint8_t* bitmap, int bitmapWidth, int bitmapRows, const uint8_t* glyph,
                      int cell, int charWidth, int x, int y) {
  // Colours are packed with alpha in the top byte, then red, green and blue. The glyph must hold
  // cell x cell x 2 bytes, because nothing here checks its length.
  const uint32_t T = desc.textColor, H = desc.haloColor;
  const int tr = (T >> 16) & 0xff, tg = (T >> 8) & 0xff, tb = T & 0xff;
  const int hr = (H >> 16) & 0xff, hg = (H >> 8) & 0xff, hb = H & 0xff;
  const bool haloOn = (H >> 24) != 0;
  // Columns beyond the character's width are cut off. As the caller advances by that same width,
  // neighbouring glyphs on a line never write the same pixel.
  const int columns = std::min(charWidth, cell);
  for (int row = 0; row < cell; ++row) {
    const int py = y + row;
    // Rows and columns outside the bitmap are skipped one by one, so a glyph may hang over any
    // edge, as when a line is wider than the bitmap.
    if (py < 0 || py >= bitmapRows) continue;
    for (int col = 0; col < columns; ++col) {
      const int px = x + col;
      if (px < 0 || px >= bitmapWidth) continue;
      const int g = glyph[(row * cell + col) * 2];
      const int h = glyph[(row * cell + col) * 2 + 1];
      uint8_t* p = bitmap + (static_cast<size_t>(py) * bitmapWidth + px) * 4;
      // Both colours are weighted by their coverage and added. White text on a black halo with g
      // 100 and h 155 gives 100 in each colour channel and alpha 255. A pixel where both are 0
      // matches no branch and keeps its background.
      if (g != 0 && h != 0) {
        p[0] = static_cast<uint8_t>(std::min(255, tr * g / 255 + hr * h / 255));
        p[1] = static_cast<uint8_t>(std::min(255, tg * g / 255 + hg * h / 255));
        p[2] = static_cast<uint8_t>(std::min(255, tb * g / 255 + hb * h / 255));
        p[3] = static_cast<uint8_t>(std::min(255, g + h));
      } else if (h != 0) {
        p[0] = static_cast<uint8_t>(hr);
        p[1] = static_cast<uint8_t>(hg);
        p[2] = static_cast<uint8_t>(hb);
        // A full halo of 255 becomes alpha 229, since 0.9 x 255 = 229.5 is truncated. A halo
        // colour whose alpha byte is 0 makes these pixels fully transparent.
        p[3] = haloOn ? static_cast<uint8_t>(0.9 * h) : 0;
      } else if (g != 0) {
        p[0] = static_cast<uint8_t>(tr * g / 255);
        p[1] = static_cast<uint8_t>(tg * g / 255);
        p[2] = static_cast<uint8_t>(tb * g / 255);
        p[3] = static_cast<uint8_t>(g);
      }
    }
  }
}

bool LabelDescAsync::GenStrBitmap(CLabelMaker* maker, float screenScale) {
  // The old result is dropped first, so after a false return the bitmap is empty, which DoProcess
  // takes as nothing to upload.
  bitmap.clear();
  rows = 0;
  const int width = desc.bitmapWidth, height = desc.bitmapHeight;
  if (maker == nullptr || width == 0 || height == 0 || desc.NameLength() == 0) return false;
  // The left margin is the scale in whole pixels, and none for a single character. At scale 2.5 a
  // longer text starts at x = 2, and a height of 64 gives 64 + 2 + 1 = 67 rows.
  const int margin = desc.NameLength() == 1 ? 0 : static_cast<int>(std::floor(std::max(0.0f, screenScale)));
  rows = height + margin + 1;
  const uint32_t H = desc.haloColor;
  try {
    bitmap.resize(static_cast<size_t>(width) * static_cast<size_t>(rows) * 4);
  } catch (const std::bad_alloc&) {
    rows = 0;
    return false;
  }
  // The background carries the halo colour with alpha 0, so linear filtering at the outline blends
  // towards that colour and not towards black.
  for (size_t i = 0; i < bitmap.size(); i += 4) {
    bitmap[i] = static_cast<uint8_t>(H >> 16);
    bitmap[i + 1] = static_cast<uint8_t>(H >> 8);
    bitmap[i + 2] = static_cast<uint8_t>(H);
    bitmap[i + 3] = 0;
  }
  const int cell = maker->CellSize();
  // Drawing starts at row 1, which leaves the top row transparent.
  int x = margin, y = 1;
  int line = 1, inLine = 0;
  std::vector<uint8_t> record;
  for (int i = 0; i < desc.NameLength(); ++i) {
    const uint16_t code = desc.Name()[i];
    const int advance = maker->Widths().GetCharWidth(code);
    // The size test guards the unchecked reads in DrawMemStringNew. A glyph that fails it is not
    // drawn, but the advance below still applies, so the characters after it keep their places.
    if (maker->GlyphCache().GetCharFont(code, &record) && record.size() >= maker->GlyphCache().GlyphSize())
      DrawMemStringNew(desc, bitmap.data(), width, rows, record.data(), cell, advance, x, y);
    x += advance;
    ++inLine;
    // Lines count from 1 and index lineChars directly. With two lines, lineChars[1] = 3 and a cell
    // of 32, the fourth character starts at the margin with y = 1 + 32 + 2 = 35. The last line
    // never breaks and takes all that remains.
    if (desc.lineCount > 1 && line < desc.lineCount && line <= LabelDesc::kMaxLines && inLine >= desc.lineChars[line]) {
      ++line;
      inLine = 0;
      y += cell + 2;
      x = margin;
    }
  }
  return true;
}

// ---- text pages ----

bool TextPagePacker::Take(Page& page, int index, Shelf& shelf, int w, int h, Rect* out) {
  (void)h;
  // Spans are sorted by x, so this takes the leftmost one that is wide enough.
  for (size_t i = 0; i < shelf.free.size(); ++i) {
    Span& span = shelf.free[i];
    if (span.w < w) continue;
    out->page = index;
    out->x = span.x;
    out->y = shelf.y;
    out->w = w;
    // The rectangle gets the full shelf height, not the height asked for, so that Free subtracts
    // exactly the area added here.
    out->h = shelf.h;
    // The room is cut from the left end: a span at 0 of width 1024 that gives 50 becomes one at 50
    // of width 974.
    span.x += w;
    span.w -= w;
    // A used-up span is removed, as empty spans would break the joining in Free. The reference is
    // dead after the erase, so nothing below may use it.
    if (span.w == 0) shelf.free.erase(shelf.free.begin() + static_cast<std::ptrdiff_t>(i));
    ++shelf.used;
    page.area += static_cast<int64_t>(w) * shelf.h;
    return true;
  }
  return false;
}

TextPagePacker::Rect TextPagePacker::Allocate(int w, int h) {
  Rect r;
  // Refusing oversized requests here is what guarantees that the fresh page at the end can always
  // take the rectangle.
  if (w <= 0 || h <= 0 || w > m_size || h > m_size) return r;
  // A shelf of the height or a quarter taller, the least waste first; then
  // a new shelf on a page; then any shelf tall enough; then a new page.
  const int slack = h + h / 4;
  // Pass 0 accepts only close heights: for h 20 the slack is 25, so shelves of 20 to 25 qualify.
  // Pass 1 drops the upper limit.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t p = 0; p < m_pages.size(); ++p) {
      Page& page = m_pages[p];
      Shelf* best = nullptr;
      for (Shelf& shelf : page.shelves) {
        if (shelf.h < h || (pass == 0 && shelf.h > slack)) continue;
        bool fits = false;
        for (const Span& span : shelf.free) fits = fits || span.w >= w;
        // The lowest fitting shelf wins within one page only; the first page that has a fit is
        // taken without comparing later pages.
        if (fits && (best == nullptr || shelf.h < best->h)) best = &shelf;
      }
      if (best != nullptr && Take(page, static_cast<int>(p), *best, w, h, &r)) return r;
    }
    // Pass 0 has already tried to open a shelf on each page, so trying again would find no room
    // either.
    if (pass == 1) break;
    for (size_t p = 0; p < m_pages.size(); ++p) {
      Page& page = m_pages[p];
      if (page.top + h > m_size) continue;
      // A new shelf takes exactly the height asked for and starts with one span over the whole
      // page width.
      page.shelves.push_back(Shelf{page.top, h, {Span{0, m_size}}, 0});
      page.top += h;
      if (Take(page, static_cast<int>(p), page.shelves.back(), w, h, &r)) return r;
    }
  }
  // Growing the vector may move the pages, so page references from before this point must not be
  // kept.
  m_pages.emplace_back();
  Page& page = m_pages.back();
  page.shelves.push_back(Shelf{0, h, {Span{0, m_size}}, 0});
  page.top = h;
  Take(page, static_cast<int>(m_pages.size() - 1), page.shelves.back(), w, h, &r);
  return r;
}

void TextPagePacker::Free(const Rect& r) {
  // A default rectangle with page -1 is ignored. A real one may be given back only once, because a
  // second time would insert room that overlaps spans already free.
  if (r.page < 0 || static_cast<size_t>(r.page) >= m_pages.size()) return;
  Page& page = m_pages[static_cast<size_t>(r.page)];
  for (size_t s = 0; s < page.shelves.size(); ++s) {
    Shelf& shelf = page.shelves[s];
    // Shelves on a page never share a y, so the y alone identifies the shelf.
    if (shelf.y != r.y) continue;
    // Back into the sorted spans, joined with the neighbours it touches.
    auto at = std::lower_bound(shelf.free.begin(), shelf.free.end(), r.x,
                               [](const Span& span, int x) { return span.x < x; });
    at = shelf.free.insert(at, Span{r.x, r.w});
    // The right neighbour is joined first, which leaves the iterator valid for the left one. With
    // free spans 0 to 50 and 80 to 1024, giving back x 50, w 30 ends in a single span from 0 to
    // 1024.
    if (at + 1 != shelf.free.end() && at->x + at->w == (at + 1)->x) {
      at->w += (at + 1)->w;
      shelf.free.erase(at + 1);
    }
    if (at != shelf.free.begin() && (at - 1)->x + (at - 1)->w == at->x) {
      (at - 1)->w += at->w;
      shelf.free.erase(at);
    }
    --shelf.used;
    page.area -= static_cast<int64_t>(r.w) * shelf.h;
    // Empty shelves at the top go back to the page.
    while (!page.shelves.empty() && page.shelves.back().used == 0) {
      page.top = page.shelves.back().y;
      page.shelves.pop_back();
    }
    return;
  }
}

void TextPagePacker::Clear() {
  // The page count stays the same because CTextTextureCache pairs page numbers with its texture
  // names by index.
  for (Page& page : m_pages) page = Page();
}

int64_t TextPagePacker::UsedArea(int page) const {
  return page >= 0 && static_cast<size_t>(page) < m_pages.size() ? m_pages[static_cast<size_t>(page)].area : 0;
}

// ---- text textures ----

CTextTextureCache::CTextTextureCache(bool useGL) : m_gl(useGL) {
  m_required.reserve(kRequiredLimit);
  EnlargeTextureVBO(kInitialCapacity);
}

CTextTextureCache::~CTextTextureCache() {
  // Deleting names needs the GL context to be current, just as making them did.
  if (m_gl && !m_names.empty()) glDeleteTextures(static_cast<GLsizei>(m_names.size()), m_names.data());
  if (m_gl && !m_pages.empty()) glDeleteTextures(static_cast<GLsizei>(m_pages.size()), m_pages.data());
}

void CTextTextureCache::EnlargeTextureVBO(int count) {
  if (count <= 0) return;
  const size_t from = m_names.size();
  m_names.resize(from + static_cast<size_t>(count), 0);
  if (m_gl) {
    glGenTextures(count, m_names.data() + from);
  } else {
    // Without GL the names are counted up from 1, so they are distinct and never 0, the value that
    // means no texture.
    for (size_t i = from; i < m_names.size(); ++i) m_names[i] = m_fakeName++;
  }
}

TextTextureRef CTextTextureCache::RefOf(size_t record) const {
  TextTextureRef ref;
  const SimpleLabelDesc& r = m_records[record];
  const Place& place = m_places[record];
  if (place.rect.page >= 0 && static_cast<size_t>(place.rect.page) < m_pages.size()) {
    // The text starts one texel in from the rectangle's corner.
    const float size = static_cast<float>(kPageSize);
    ref.name = m_pages[static_cast<size_t>(place.rect.page)];
    // The one-texel border is skipped: a rectangle at x 0 with 50 texels of text gives s from
    // 1/1024 to 51/1024.
    ref.s0 = static_cast<float>(place.rect.x + 1) / size;
    ref.t0 = static_cast<float>(place.rect.y + 1) / size;
    ref.s1 = (static_cast<float>(place.rect.x + 1) + place.textW) / size;
    ref.t1 = (static_cast<float>(place.rect.y + 1) + place.textH) / size;
    return ref;
  }
  // A text in its own texture starts at the corner, so s0 and t0 stay 0 and the ratios serve as
  // the far edge.
  if (r.textureSlot < 0 || static_cast<size_t>(r.textureSlot) >= m_names.size()) return ref;
  ref.name = m_names[static_cast<size_t>(r.textureSlot)];
  ref.s1 = r.widthRatio;
  ref.t1 = r.heightRatio;
  return ref;
}

bool CTextTextureCache::GetTextTexture(LabelDesc* desc, TextTextureRef* out) const {
  *out = TextTextureRef();
  // The index is compared before it is decremented, so the loop runs from the last record down to
  // 0 without the unsigned value wrapping inside it.
  for (size_t i = m_records.size(); i-- > 0;) {
    const SimpleLabelDesc& r = m_records[i];
    if (!r.EqualToLabelDesc(*desc)) continue;
    // The size, ratios and anchor are written into the caller's description, sparing it from
    // measuring the text again. On a miss it is left untouched.
    desc->bitmapWidth = r.bitmapWidth;
    desc->bitmapHeight = r.bitmapHeight;
    desc->widthRatio = r.widthRatio;
    desc->heightRatio = r.heightRatio;
    desc->anchor = r.anchor;
    *out = RefOf(i);
    return out->name != 0;
  }
  return false;
}

uint32_t CTextTextureCache::GetTextTextureIndex(LabelDesc* desc) const {
  TextTextureRef ref;
  GetTextTexture(desc, &ref);
  return ref.name;
}

void CTextTextureCache::AddRequiredString(const LabelDesc& desc) {
  // The limit is tested before the hash is inserted, so the set never holds a text that the list
  // turned away.
  if (m_required.size() >= kRequiredLimit) return;
  // Only the hash is compared: of two descriptions with equal hash codes, the first is kept.
  if (!m_requiredSet.insert(desc.hashCode).second) return;
  m_required.push_back(desc);
}

void CTextTextureCache::ClearRequires() {
  m_requiredSet.clear();
  m_required.clear();
}

// A null query counts as nothing in use, so every record is dropped.
int CTextTextureCache::ReleaseNoRequiredTexture(const LabelUseQuery* inUse) {
  std::vector<SimpleLabelDesc> kept;
  std::vector<Place> keptPlaces;
  std::vector<uint32_t> keptNames, freed;
  std::vector<bool> taken(m_names.size(), false);
  for (size_t i = 0; i < m_records.size(); ++i) {
    const SimpleLabelDesc& r = m_records[i];
    const Place& place = m_places[i];
    const bool valid = r.textureSlot >= 0 && static_cast<size_t>(r.textureSlot) < m_names.size();
    if (valid && inUse != nullptr && inUse->IsDescInUse(r)) {
      kept.push_back(r);
      keptPlaces.push_back(place);
      keptNames.push_back(m_names[static_cast<size_t>(r.textureSlot)]);
      taken[static_cast<size_t>(r.textureSlot)] = true;
      continue;
    }
    if (place.rect.page >= 0) {
      // Its room on the page is free for the next texts.
      m_packer.Free(place.rect);
    } else if (valid && m_gl) {
      // Shrink the texture so its memory goes; the name stays for reuse.
      static const uint8_t tiny[16] = {};
      glBindTexture(GL_TEXTURE_2D, m_names[static_cast<size_t>(r.textureSlot)]);
      // A name whose texture is respecified keeps its number, and GenTextTexture later uploads
      // over it at full size.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, tiny);
    }
  }
  // This collects names of dropped records and names no record has used yet, so no texture name is
  // lost.
  for (size_t i = 0; i < m_names.size(); ++i)
    if (!taken[i]) freed.push_back(m_names[i]);
  // Slots are renumbered to match the new order. If slots 1 and 3 of names a, b, c, d are in use,
  // the names become b, d, a, c and the records get slots 0 and 1. Relative order is kept, so the
  // newest record stays last.
  for (size_t i = 0; i < kept.size(); ++i) kept[i].textureSlot = static_cast<int32_t>(i);
  keptNames.insert(keptNames.end(), freed.begin(), freed.end());
  m_names = std::move(keptNames);
  m_records = std::move(kept);
  m_places = std::move(keptPlaces);
  return static_cast<int>(m_records.size());
}

bool CTextTextureCache::UploadToPage(Place* place, const uint8_t* rgba, int width, int height) {
  const int w = place->w, h = place->h;
  // The text's texels with a border of one: each border texel is the one
  // a power-of-two texture of the bitmap's size, repeating, reads there
  // (the last column left of the first, the column after the text right
  // of its last; rows alike), so filtering across the text's edges blends
  // what it blended in the text's own texture.
  const int textW = w - 2;
  // The source must hold all the text's texels, or the row copy below would read past the bitmap.
  if (textW > width || h - 2 > height) return false;
  try {
    m_scratch.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int j = 0; j < h; ++j) {
    // The second addition of height is needed because % keeps the sign in C++: for j 0 and height
    // 64, -1 becomes 63, the last row. Row j 1 is the first row of the text.
    const int sy = ((j - 1) % height + height) % height;
    const uint8_t* src = rgba + static_cast<size_t>(sy) * static_cast<size_t>(width) * 4;
    uint8_t* dst = m_scratch.data() + static_cast<size_t>(j) * static_cast<size_t>(w) * 4;
    std::memcpy(dst, src + static_cast<size_t>(width - 1) * 4, 4);
    std::memcpy(dst + 4, src, static_cast<size_t>(textW) * 4);
    // The modulo matters when the text is as wide as the bitmap: the column after it is then
    // column 0.
    std::memcpy(dst + static_cast<size_t>(textW + 1) * 4, src + static_cast<size_t>(textW % width) * 4, 4);
  }
  const size_t page = static_cast<size_t>(place->rect.page);
  // Pages are made in order up to the wanted one, so that a texture name's index equals the
  // packer's page number.
  while (m_pages.size() <= page) {
    if (!m_gl) {
      m_pages.push_back(m_fakeName++);
      continue;
    }
    uint32_t name = 0;
    glGenTextures(1, &name);
    // On failure nothing is added to the list; the caller gives the rectangle back and uses the
    // record's own texture.
    if (name == 0) return false;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPageSize, kPageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_pages.push_back(name);
  }
  if (!m_gl) return true;
  glBindTexture(GL_TEXTURE_2D, m_pages[page]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, place->rect.x, place->rect.y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                  m_scratch.data());
  return true;
}

uint32_t CTextTextureCache::GenTextTexture(const LabelDesc& desc, const uint8_t* rgba, int width, int height) {
  if (rgba == nullptr || width <= 0 || height <= 0) return 0;
  // Old records are released before the table grows, and it grows by 50 names only if all of them
  // are still in use. Afterwards there is a name for the next slot.
  if (m_records.size() >= m_names.size()) {
    ReleaseNoRequiredTexture(m_useQuery);
    if (m_records.size() >= m_names.size()) EnlargeTextureVBO(kGrowth);
  }
  // A description already uploaded (two jobs of one text) takes its slot again.
  int slot = -1;
  for (SimpleLabelDesc& r : m_records)
    if (r.EqualToLabelDesc(desc)) slot = r.textureSlot;
  if (slot < 0) {
    slot = static_cast<int>(m_records.size());
    SimpleLabelDesc record;
    record.SetBySimpleLabelDesc(desc);
    record.textureSlot = slot;
    m_records.push_back(record);
    m_places.emplace_back();
  }
  const size_t index = static_cast<size_t>(slot);
  // The text's texels: its ratios of the bitmap, whole texels up (its
  // texture coordinates keep the ratios as they are).
  auto texels = [](float ratio, int size) { return ratio > 0 ? std::min(ratio, 1.0f) * static_cast<float>(size) : 0.0f; };
  const float textW = texels(desc.widthRatio, width), textH = texels(desc.heightRatio, height);
  // The small tolerance keeps rounding noise from adding a texel: 50.0001 gives 50, while 38.4
  // gives 39. The border then adds 2.
  const int w = static_cast<int>(std::ceil(textW - 1e-3f)) + 2, h = static_cast<int>(std::ceil(textH - 1e-3f)) + 2;
  Place& place = m_places[index];
  // An earlier place is reused when its width is the same and its shelf is tall enough; otherwise
  // the room goes back before new room is sought.
  if (place.rect.page >= 0 && (place.rect.w != w || place.rect.h < h)) {
    m_packer.Free(place.rect);
    place.rect = TextPagePacker::Rect();
  }
  if (place.rect.page < 0) place.rect = m_packer.Allocate(w, h);
  if (place.rect.page >= 0) {
    place.w = w;
    place.h = h;
    place.textW = textW;
    place.textH = textH;
    if (UploadToPage(&place, rgba, width, height)) return RefOf(index).name;
    // The rectangle is reset as well as freed, since RefOf would otherwise point into room that
    // another text may take.
    m_packer.Free(place.rect);
    place.rect = TextPagePacker::Rect();
  }
  // Larger than a page (or no page to be had): a texture of its own.
  const uint32_t name = m_names[index];
  if (m_gl) {
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The page border imitates this repeating wrap, so both kinds of texture filter alike at the
    // text's edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  return name;
}

// Texture names and page textures are kept for reuse; only the records, their places and the
// packing are forgotten.
void CTextTextureCache::Reset() {
  ClearRequires();
  m_records.clear();
  m_places.clear();
  m_packer.Clear();
}

// ---- label maker ----

CLabelMaker::CLabelMaker(const std::string& dataRoot, const char* signature, float screenScale, bool useGL)
    : m_scale(screenScale), m_cell(vx_glyph_cell_size(screenScale)) {
  m_textures = std::make_unique<CTextTextureCache>(useGL);
  m_glyphs = std::make_unique<VXFontModelCacheManager>(dataRoot, signature,
                                                       signature != nullptr ? std::strlen(signature) : 0, m_cell);
  m_widths = std::make_unique<CharacterInfoCache>(m_cell);
}

CLabelMaker::~CLabelMaker() = default;

bool CLabelMaker::AddCharFont(uint16_t code, const uint8_t* glyph) {
  if (glyph == nullptr) return false;
  // The host's glyph must hold cell x cell bytes; its length cannot be checked here.
  const std::vector<uint8_t> bordered = extend_border(glyph, m_cell, m_cell);
  if (bordered.empty()) return false;
  return m_glyphs->AddCharFont(code, bordered.data(), bordered.size());
}

void CLabelMaker::FillRequiredChars(LabelDescAsync* job, vx_label_glyph_request_fn request, void* context) {
  if (job == nullptr) return;
  const int limit = m_glyphs->RequestLimit();
  std::vector<uint16_t> missing;
  // The limit counts distinct absent characters, not text length. Those beyond it are not
  // requested now and are drawn only if their glyph is in the cache.
  for (int i = 0; i < job->desc.NameLength() && static_cast<int>(missing.size()) < limit; ++i) {
    const uint16_t code = job->desc.Name()[i];
    if (std::find(missing.begin(), missing.end(), code) != missing.end()) continue;
    if (!m_glyphs->IsCharFontExisted(code)) missing.push_back(code);
  }
  // The glyphs have to be stored by the time the callback returns, because the bitmap is composed
  // right after it.
  if (!missing.empty() && request != nullptr) request(context, missing.data(), static_cast<int>(missing.size()));
  job->GenStrBitmap(this, m_scale);
}

// ---- tasks ----

TextFontGenTask::TextFontGenTask(CLabelMaker* maker, const char* name, std::unique_ptr<LabelDescAsync> job)
    : m_maker(maker), m_job(std::move(job)) {
  // The name is cut to 49 characters to fit the array with its terminator, and null becomes an
  // empty name.
  std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
}

void TextFontGenTask::RunTask(TgAsyncTaskManager* manager) {
  if (m_job) {
    // With a hook set, the hook does the filling and composing; without one the text is composed
    // only from glyphs already cached, as no request function is passed.
    if (manager != nullptr && manager->m_hooks.fillChars != nullptr)
      manager->m_hooks.fillChars(manager->m_userData, m_job.get());
    else if (m_maker != nullptr)
      m_maker->FillRequiredChars(m_job.get(), nullptr, nullptr);
  }
  // The job moves into the result even if its bitmap came out empty, so the task can deliver it
  // only once. Without a manager no result is made and the job stays with the task.
  if (manager != nullptr)
    manager->GetTaskList()->AddTaskResult(new TextFontGenTaskResult(m_maker, m_name, std::move(m_job)));
}

TextFontGenTaskResult::TextFontGenTaskResult(CLabelMaker* maker, const char* name, std::unique_ptr<LabelDescAsync> job)
    : AsyncTaskResult(kResultTextBitmap, name), m_maker(maker), m_job(std::move(job)) {}

void TextFontGenTaskResult::DoProcess(AsyncTaskList* list, VmapEngine* engine, TgRenderContext* context) {
  (void)list;
  (void)engine;
  (void)context;
  // A job whose composition failed ends here with an empty bitmap and uploads nothing.
  if (m_maker == nullptr || !m_job || m_job->bitmap.empty()) return;
  // The description's height is passed, not the job's row count, so the extra rows at the bottom
  // of the bitmap are not part of the upload.
  m_maker->TextureCache().GenTextTexture(m_job->desc, m_job->bitmap.data(), m_job->desc.bitmapWidth,
                                         m_job->desc.bitmapHeight);
}
