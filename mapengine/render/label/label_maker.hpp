#pragma once
// Label texts become textures: the host renders each glyph into an 8-bit
// coverage cell, a halo is grown around it and the bordered glyph is kept in
// the glyph cache files; a worker composes a label's RGBA bitmap from the
// cached glyphs, and the render thread uploads it once per distinct text,
// colours and anchor.
//
// CLabelMaker owns the three caches involved: the text texture cache (render
// thread only), the glyph cache (its own mutex) and the character width cache
// (its own mutex: the render thread measures labels while the loader worker
// composes them). Texts share a few texture pages; each sits in its own
// rectangle with a one-texel border that holds what the wrapping of its own
// power-of-two texture would read there, so filtering at its edges reads
// what it read from a texture of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mapengine/data/core/async_task.hpp"
#include "mapengine/render/label/label_desc.hpp"
#include "mapengine/render/label/vx_font_model_cache.hpp"

using vx_label_width_fn = void (*)(void* context, const uint16_t* codes, int count, int cellSize, uint8_t* widths);
using vx_label_glyph_request_fn = void (*)(void* context, const uint16_t* codes, int count);

class CharacterInfoCache {
 public:
  static constexpr size_t kCapacity = 2048;

  explicit CharacterInfoCache(int cellSize) : m_cell(cellSize) {}
  int CellSize() const { return m_cell; }
  // A number no other table or callback of this process had: it changes
  // when another callback is set, so texts measured with the widths before
  // are measured again.
  uint32_t Generation() const { return m_generation.load(std::memory_order_relaxed); }
  // The host's width callback (copied in at every frame start).
  void SetWidthCallback(vx_label_width_fn fn, void* context);
  // Width in glyph-cell pixels: a CJK ideograph is one cell; others are
  // cached or asked of the host one at a time; one cell without a callback.
  // A full table is emptied before the next entry goes in.
  int GetCharWidth(uint16_t code);
  size_t Size();

 private:
  std::mutex m_mutex;
  int m_cell;
  vx_label_width_fn m_fn = nullptr;
  void* m_context = nullptr;
  std::unordered_map<uint16_t, uint8_t> m_widths;
  std::atomic<uint32_t> m_generation{NextGeneration()};
  static uint32_t NextGeneration();
};

// A bordered glyph: two bytes per pixel (glyph coverage, halo coverage) of a
// width x height host glyph: a solid square halo of radius 2 with a soft ring
// at distance 3, filling inside the glyph only what the glyph leaves
// uncovered. Empty when memory runs out.
std::vector<uint8_t> extend_border(const uint8_t* glyph, int width, int height);
// The thinner form of the same: a solid ring of radius 1 with the soft ring
// at distance 2 (for glyphs drawn at a smaller cell). The labels use
// extend_border.
std::vector<uint8_t> extend_border_android(const uint8_t* glyph, int width, int height);

// One label bitmap job: the description and, once composed, its RGBA bitmap
// (bitmap width x (bitmap height + s + 1) pixels, rows top to bottom).
class CLabelMaker;
struct LabelDescAsync {
  void SetByLabelDesc(const LabelDesc& d) { desc = d; }
  // Composes the bitmap from the glyph cache; a character without a glyph
  // leaves a gap. False when the size is unusable.
  bool GenStrBitmap(CLabelMaker* maker, float screenScale);
  int BitmapRows() const { return rows; }

  LabelDesc desc;
  std::vector<uint8_t> bitmap;
  int rows = 0;
  uint8_t alternateColours = 0;
};

// Composes one bordered glyph of `code` into the RGBA bitmap at (x, y), for
// columns 0 .. width - 1 of the cell.
void DrawMemStringNew(const LabelDesc& desc, uint8_t* bitmap, int bitmapWidth, int bitmapRows, const uint8_t* glyph,
                      int cell, int charWidth, int x, int y);

// A placed label's descriptions, for the texture cache to know what is in
// use; the labels manager answers it.
class LabelUseQuery {
 public:
  virtual ~LabelUseQuery() = default;
  virtual bool IsDescInUse(const SimpleLabelDesc& desc) const = 0;
};

// Room on square texture pages, packed in shelves: a shelf is a row of the
// page as tall as the first rectangle put on it; rectangles go side by side
// along the shelves. Room given back is taken again by later rectangles of a
// shelf's height (or a little less), and an empty topmost shelf goes back to
// the page. Sizes in texels; no GL.
class TextPagePacker {
 public:
  struct Rect {
    int page = -1;  // -1: no room (or bigger than a page)
    int x = 0, y = 0, w = 0, h = 0;
  };

  explicit TextPagePacker(int pageSize) : m_size(pageSize) {}
  // Room for a w x h rectangle: on a page that has it, else on a new page;
  // page -1 when w or h is not positive or exceeds the page.
  Rect Allocate(int w, int h);
  // Gives the room of an allocated rectangle back.
  void Free(const Rect& r);
  // Every page empty (the pages stay).
  void Clear();
  int PageSize() const { return m_size; }
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  // Texels of a page in rectangles now.
  int64_t UsedArea(int page) const;

 private:
  struct Span {
    int x, w;
  };
  struct Shelf {
    int y, h;
    std::vector<Span> free;  // sorted by x, never touching
    int used = 0;            // rectangles on the shelf
  };
  struct Page {
    int top = 0;  // first row under no shelf
    std::vector<Shelf> shelves;
    int64_t area = 0;
  };
  bool Take(Page& page, int index, Shelf& shelf, int w, int h, Rect* out);

  int m_size;
  std::vector<Page> m_pages;
};

// Where a text's pixels are: its texture and the texture coordinates of its
// text rectangle (s across, t down from the bitmap's first row).
struct TextTextureRef {
  uint32_t name = 0;
  float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};

class CTextTextureCache {
 public:
  // Label texts share pages of this size; a text (with its one-texel
  // border) larger than a page keeps a texture of its own.
  static constexpr int kPageSize = 1024;
  static constexpr int kInitialCapacity = 200;
  static constexpr int kGrowth = 50;
  static constexpr int kRequiredLimit = 200;

  // With GL: makes 200 texture names (GL context current).
  explicit CTextTextureCache(bool useGL);
  ~CTextTextureCache();
  CTextTextureCache(const CTextTextureCache&) = delete;
  CTextTextureCache& operator=(const CTextTextureCache&) = delete;

  // The texture name of an equal description (newest first), copying its
  // bitmap size, ratios and anchor into `desc`; 0 when none.
  uint32_t GetTextTextureIndex(LabelDesc* desc) const;
  // The same, with the texture coordinates of the text in its texture.
  bool GetTextTexture(LabelDesc* desc, TextTextureRef* out) const;
  void AddRequiredString(const LabelDesc& desc);
  void ClearRequires();
  const std::vector<LabelDesc>& Required() const { return m_required; }
  // Uploads the description's RGBA bitmap (width x height, rows top first)
  // onto a page, or into a texture of its own when it is larger than a
  // page; the texture's name.
  uint32_t GenTextTexture(const LabelDesc& desc, const uint8_t* rgba, int width, int height);
  // Keeps the records that placed labels use, compacted to the front;
  // the others' room on the pages is free for later texts, and their own
  // textures shrink to 2 x 2 and stay for reuse. Records left.
  int ReleaseNoRequiredTexture(const LabelUseQuery* inUse);
  void EnlargeTextureVBO(int count);
  void Reset();

  void SetUseQuery(const LabelUseQuery* q) { m_useQuery = q; }
  int Capacity() const { return static_cast<int>(m_names.size()); }
  int Count() const { return static_cast<int>(m_records.size()); }
  // Shared pages made so far, and the packing of texts on them.
  int PageCount() const { return static_cast<int>(m_pages.size()); }
  const TextPagePacker& Packer() const { return m_packer; }

 private:
  // Where record i's pixels are: a rectangle on a page (its border
  // included), or page -1 for the record's own texture.
  struct Place {
    TextPagePacker::Rect rect;   // on a shelf as tall as h or taller
    int w = 0, h = 0;            // the texels uploaded: the text's, bordered
    float textW = 0, textH = 0;  // the text's texels (from its ratios)
  };
  TextTextureRef RefOf(size_t record) const;
  bool UploadToPage(Place* place, const uint8_t* rgba, int width, int height);

  bool m_gl;
  std::vector<uint32_t> m_names;
  std::vector<SimpleLabelDesc> m_records;
  std::vector<Place> m_places;  // beside m_records
  TextPagePacker m_packer{kPageSize};
  std::vector<uint32_t> m_pages;  // texture names of the packer's pages
  std::vector<uint8_t> m_scratch;
  std::unordered_set<uint32_t> m_requiredSet;
  std::vector<LabelDesc> m_required;
  const LabelUseQuery* m_useQuery = nullptr;
  uint32_t m_fakeName = 1;
};

class CLabelMaker {
 public:
  // The glyph cache files live under `dataRoot`; `signature` names the glyph
  // set. Makes the texture cache's GL names when `useGL`.
  CLabelMaker(const std::string& dataRoot, const char* signature, float screenScale, bool useGL = true);
  ~CLabelMaker();

  int CellSize() const { return m_cell; }
  float ScreenScale() const { return m_scale; }
  CTextTextureCache& TextureCache() { return *m_textures; }
  VXFontModelCacheManager& GlyphCache() { return *m_glyphs; }
  CharacterInfoCache& Widths() { return *m_widths; }

  // Borders a host glyph (cell x cell bytes) and stores it; false when it
  // cannot be bordered or stored.
  bool AddCharFont(uint16_t code, const uint8_t* glyph);
  // Asks the host, through `request`, for the characters of the text that the
  // glyph cache lacks (at most 40, in text order; the host answers with
  // AddCharFont before it returns), then composes the job's bitmap.
  void FillRequiredChars(LabelDescAsync* job, vx_label_glyph_request_fn request, void* context);

 private:
  float m_scale;
  int m_cell;
  std::unique_ptr<CTextTextureCache> m_textures;
  std::unique_ptr<VXFontModelCacheManager> m_glyphs;
  std::unique_ptr<CharacterInfoCache> m_widths;
};

// The loader worker's text bitmap task: asks for missing glyphs through the
// manager's fill-chars hook (which calls CLabelMaker::FillRequiredChars),
// then posts a result that uploads the bitmap on the render thread.
class TextFontGenTask : public AsyncTask {
 public:
  TextFontGenTask(CLabelMaker* maker, const char* name, std::unique_ptr<LabelDescAsync> job);
  const char* GetTaskName() override { return m_name; }
  void RunTask(TgAsyncTaskManager* manager) override;

 private:
  CLabelMaker* m_maker;
  char m_name[50] = {};
  std::unique_ptr<LabelDescAsync> m_job;
};

class TextFontGenTaskResult : public AsyncTaskResult {
 public:
  TextFontGenTaskResult(CLabelMaker* maker, const char* name, std::unique_ptr<LabelDescAsync> job);
  void DoProcess(AsyncTaskList* list, VmapEngine* engine, TgRenderContext* context) override;
  const LabelDescAsync* Job() const { return m_job.get(); }

 private:
  CLabelMaker* m_maker;
  std::unique_ptr<LabelDescAsync> m_job;
};
