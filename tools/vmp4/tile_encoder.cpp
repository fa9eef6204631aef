/*
 * Turns the feature structs of a TileContent into an ordered list of chapters and then into tile
 * bytes, and draws seeded random contents to feed it. Builder::run first gathers the texts of
 * roads, areas, buildings and POIs and lays out the label pool, because the records store offsets
 * into it. It then encodes the feature chapters, which append their geometry to shared vertex
 * pools as they go, and writes the pools once they are complete. The random generator draws from
 * one engine, so its result depends on the order and number of draws as much as on the seed.
 */
#include "tools/vmp4/tile_encoder.hpp"

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>

namespace vmp4_test {
namespace {

// Chapter ids, as the decoder knows them.
enum : std::uint16_t {
  kGlobal = 1, kLabels = 10, kLanguages = 11, kPool = 20, kPoints = 30, kRoads = 31,
  kAreas = 32, kBuildings = 33, kCoasts = 38, kMeshes = 39, kLinePoints = 51,
  kPolygonPoints = 52, kReferences = 93, kPrecisePool = 102, kPreciseRoads = 130,
  kPreciseAreas = 131, kPreciseLinePoints = 132, kPrecisePolygonPoints = 133,
  kPreciseBuildings = 134, kExpansion = 135,
};

// The label pool: texts laid out language by language, so each language is
// one range of positions; texts without a language come first.
class LabelPool {
 public:
  // A sorted set per language stores a repeated text once and makes the layout independent of the
  // order of the calls. A text added after build() has no offset.
  void add(const Text& t) { m_texts[t.language].insert(t.text); }
  // Runs once, after the last add() and before the first ref(); a second call would append the
  // texts again.
  void build() {
    for (auto& [lang, texts] : m_texts) {
      const std::uint32_t start = static_cast<std::uint32_t>(m_pool.size());
      for (const std::string& text : texts) {
        m_offsets[{lang, text}] = static_cast<std::uint32_t>(m_pool.size());
        m_pool += text;
        m_pool.push_back('\0');
      }
      // A range ends on the zero byte of its last text. With "Lake" and "Park" under "en" and
      // nothing before them, the pool is 10 bytes long and the range runs from 0 to 9.
      if (!lang.empty() && m_pool.size() > start) {
        m_ranges.push_back({start, static_cast<std::uint32_t>(m_pool.size() - 1), lang});
      }
    }
  }
  // Throws std::out_of_range for a text that was not added before build(). The attribute stays in
  // the reference, so labels that differ only in it share one pool entry.
  LabelRef ref(const Text& t) const { return {m_offsets.at({t.language, t.text}), t.attr}; }
  const std::string& pool() const { return m_pool; }
  const std::vector<LanguageRangeSpec>& ranges() const { return m_ranges; }

 private:
  std::map<std::string, std::set<std::string>> m_texts;
  std::map<std::pair<std::string, std::string>, std::uint32_t> m_offsets;
  std::string m_pool;
  std::vector<LanguageRangeSpec> m_ranges;
};

// Gathers sections from several chapters into one vertex pool. Sections are only appended, so a
// number returned by add() stays right while later chapters add theirs.
class Pool {
 public:
  // Appends rings as sections; returns the first section number.
  std::uint32_t add(const std::vector<Ring>& rings) {
    const std::uint32_t first = static_cast<std::uint32_t>(m_spec.sections.size());
    for (const Ring& ring : rings) {
      SectionSpec s;
      for (const Point& p : ring) s.points.push_back({p.x, p.y, p.control});
      m_spec.sections.push_back(s);
    }
    return first;
  }
  bool empty() const { return m_spec.sections.empty(); }
  // The width of the point counts depends on the longest section, so this comes after the last
  // add().
  Bytes write(std::uint32_t coord_bits, bool curves) {
    m_spec.coord_bits = coord_bits;
    m_spec.curve_flags = curves ? 1 : 0;
    std::uint64_t most = 0;
    for (const SectionSpec& s : m_spec.sections) most = std::max<std::uint64_t>(most, s.points.size());
    // Finds the smallest width that holds the largest point count: 20 points need 5 bits, since 16
    // <= 20 < 32. An empty pool still gets 1 bit.
    std::uint32_t bits = 1;
    while (bits < 32 && (std::uint64_t{1} << bits) <= most) ++bits;
    m_spec.count_bits = bits;
    return writeVertexPool(m_spec);
  }

 private:
  VertexPoolSpec m_spec;
};

// Lists what turns prev into cur: new or changed keys go to set, vanished keys to remove. From
// {1:5, 2:7} to {1:5, 3:9} it sets 3 to 9 and removes 2; key 1 is not mentioned.
StyleDeltaSpec delta(const Style& prev, const Style& cur) {
  StyleDeltaSpec d;
  for (const auto& [k, v] : cur) {
    const auto it = prev.find(k);
    if (it == prev.end() || it->second != v) d.set.push_back({k, v});
  }
  for (const auto& [k, v] : prev) {
    if (cur.count(k) == 0) d.remove.push_back(k);
  }
  return d;
}

// Records must pass through here in the order they are written, because running holds the full
// style of the record before. It starts empty, so the first record spells out its whole style; a
// record with an unchanged style gets no delta.
std::optional<StyleDeltaSpec> nextStyle(Style& running, const Style& cur) {
  StyleDeltaSpec d = delta(running, cur);
  running = cur;
  if (d.empty()) return std::nullopt;
  return d;
}

// Stores the most frequent max level once and lists feature indices only for the others. Levels
// {20, 20, -1, 12} give d = 21 for the common 20, and the groups {0, [2]} and {13, [3]}.
LevelGroupsSpec levels(const std::vector<std::int32_t>& max_levels) {
  LevelGroupsSpec s;
  std::uint32_t width = 1;
  while (width < 32 && (std::uint64_t{1} << width) < max_levels.size()) ++width;
  // The field holds the index width minus one. For 20 features the indices 0 to 19 need 5 bits, so
  // w is 4.
  s.w = width - 1;
  std::map<std::int32_t, std::vector<std::uint32_t>> by_level;
  for (std::uint32_t i = 0; i < max_levels.size(); ++i) by_level[max_levels[i]].push_back(i);
  // With no features this stays -1 and d becomes 0. On a tie the lowest level wins, as the map is
  // walked upwards and only a larger group replaces the current one.
  std::int32_t common = -1;
  std::size_t most = 0;
  for (const auto& [level, indices] : by_level) {
    if (indices.size() > most) {
      most = indices.size();
      common = level;
    }
  }
  // Levels are stored plus one, so that -1 fits an unsigned field as 0.
  s.d = static_cast<std::uint32_t>(common + 1);
  for (const auto& [level, indices] : by_level) {
    if (level != common) s.groups.push_back({static_cast<std::uint32_t>(level + 1), indices});
  }
  // The group count is a signed 5-bit field.
  if (s.groups.size() > 15) throw std::invalid_argument("more than 16 distinct max levels");
  return s;
}

std::vector<LabelRef> refs(const LabelPool& pool, const std::vector<Text>& texts) {
  std::vector<LabelRef> out;
  for (const Text& t : texts) out.push_back(pool.ref(t));
  return out;
}

// Encodes one TileContent, held by reference, so the content must outlive the builder. The labels
// have to be built before roads() or polygons() resolve any text.
struct Builder {
  const TileContent& c;
  LabelPool labels;
  std::vector<ChapterBlob> out;

  // Zeros are cut before framing, so the inflated length that frameChapter writes is that of the
  // shortened payload. The bytes 5 0 0 become 5, and a payload of zeros alone becomes empty.
  ChapterBlob blob(std::uint16_t id, Bytes payload) const {
    ChapterBlob b;
    b.id = id;
    b.payload = std::move(payload);
    b.scheme = c.compress ? Scheme::zlib : Scheme::none;
    // The label pool is the payload itself: its last zero byte ends a text.
    if (c.cut_trailing_zeros && id != kLabels) {
      while (!b.payload.empty() && b.payload.back() == 0) b.payload.pop_back();
    }
    return b;
  }

  // Builds the records of one road chapter and appends their sections to the pool. Roads with
  // point extras are also noted in points, under their position in this list.
  RoadChapterSpec roads(const std::vector<Road>& list, std::uint32_t pool_index, Pool& pool,
                        std::vector<FeaturePointsSpec>& points) {
    RoadChapterSpec s;
    s.vertex_pool_index = pool_index;
    Style running;
    std::vector<std::int32_t> max_levels;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Road& r = list[i];
      const std::uint32_t first = pool.add(r.sections);
      // Only the first road's section number is stored. The sections of the others follow without
      // gaps, so nothing else may add to this pool while the loop runs.
      if (i == 0) s.first_section = first;
      RoadRecordSpec rec;
      rec.labels = refs(labels, r.labels);
      rec.shields = refs(labels, r.shields);
      // A missing count stands for one section; any other number, zero included, is written out.
      if (r.sections.size() != 1) rec.section_count = static_cast<std::uint32_t>(r.sections.size());
      rec.id = r.id;
      rec.attrs = r.attrs;
      rec.attr4 = r.attr4;
      rec.min_level = r.min_level;
      rec.style = nextStyle(running, r.style);
      s.roads.push_back(rec);
      max_levels.push_back(r.max_level);
      if (!r.point_chars.empty()) points.push_back({static_cast<std::uint32_t>(i), r.point_chars});
    }
    // Levels are collected for any version, but the table is written only from version 3 on.
    if (c.version >= 3) s.levels = levels(max_levels);
    return s;
  }

  // The polygon counterpart of roads(), used for areas and buildings alike. point_base is added to
  // a feature's position to form its key in points.
  PolygonChapterSpec polygons(const std::vector<Area>& list, bool building,
                              std::uint32_t pool_index, Pool& pool,
                              std::vector<FeaturePointsSpec>& points, std::size_t point_base) {
    PolygonChapterSpec s;
    s.building = building;
    s.vertex_pool_index = pool_index;
    Style running;
    std::vector<std::int32_t> max_levels;
    std::vector<ExtraIdSpec> extras;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Area& a = list[i];
      const std::uint32_t first = pool.add(a.rings);
      if (i == 0) s.first_section = first;
      PolygonRecordSpec rec;
      rec.labels = refs(labels, a.labels);
      if (a.rings.size() != 1) rec.ring_count = static_cast<std::uint32_t>(a.rings.size());
      rec.ring_values = a.ring_values;
      // A building record needs one value per ring: missing values become 0 and surplus ones are
      // dropped. For areas the values pass through as given.
      if (building) rec.ring_values.resize(a.rings.size(), 0);
      rec.id = a.id;
      rec.area_attr = a.attr;
      rec.min_level = a.min_level;
      rec.style = nextStyle(running, a.style);
      rec.building_flag = a.building_flag;
      if (a.name) rec.name = Bytes(a.name->begin(), a.name->end());
      s.polygons.push_back(rec);
      max_levels.push_back(a.max_level);
      if (a.extra_id != 0 || a.extra_value != 0)
        extras.push_back({static_cast<std::uint32_t>(i), a.extra_id, a.extra_value});
      if (!a.point_chars.empty())
        points.push_back({static_cast<std::uint32_t>(point_base + i), a.point_chars});
    }
    if (c.version >= 3) s.levels = levels(max_levels);
    // From version 4 on the extension bit is written even when no polygon has an extra id; the
    // list itself is added only when it has entries.
    if (c.version >= 4) {
      s.write_extension_bit = true;
      if (!extras.empty()) s.extra_ids = extras;
    }
    return s;
  }

  // Works in two passes over the features: the first collects texts, the second encodes records.
  // They can't be merged, since adding one text may shift the offsets of others.
  void run() {
    const auto addTexts = [this](const std::vector<Text>& texts) {
      for (const Text& t : texts) labels.add(t);
    };
    for (const auto* list : {&c.roads, &c.precise_roads}) {
      for (const Road& r : *list) {
        addTexts(r.labels);
        addTexts(r.shields);
      }
    }
    for (const auto* list : {&c.areas, &c.precise_areas, &c.buildings, &c.precise_buildings}) {
      for (const Area& a : *list) addTexts(a.labels);
    }
    for (const Poi& p : c.pois) addTexts(p.labels);
    labels.build();

    // Chapter list positions are fixed so that features can name their pools.
    out.push_back(blob(kGlobal, writeGlobalAttributes({c.version, c.x, c.y, c.level})));
    // These attributes stay uncompressed whatever c.compress says, and so do the tile references
    // further down.
    out.back().scheme = Scheme::none;
    out.push_back(blob(kLabels, writeLabelPool(labels.pool())));
    out.push_back(blob(kLanguages, writeLocalization(labels.ranges())));
    // These count from zero in the final list: the three chapters pushed above are 0 to 2 and the
    // pools are pushed next. A chapter pushed between them would make the feature chapters name
    // the wrong pool.
    const std::uint32_t plain_pool = 3, poi_pool = 4, precise_pool = 5;
    Pool plain, pois, precise;
    // Feature chapters wait here because encoding them fills the pools, while the pools stand
    // before them in the list.
    std::vector<ChapterBlob> features;

    std::vector<FeaturePointsSpec> line_points, polygon_points, precise_line_points,
        precise_polygon_points;
    if (!c.roads.empty())
      features.push_back(blob(kRoads, writeRoads(roads(c.roads, plain_pool, plain, line_points))));
    // Areas and buildings continue in the pool that the roads began. If the roads added 3 sections
    // in all, the first area starts at section 3.
    if (!c.areas.empty())
      features.push_back(blob(
          kAreas, writePolygons(polygons(c.areas, false, plain_pool, plain, polygon_points, 0))));
    if (!c.buildings.empty())
      features.push_back(blob(kBuildings, writePolygons(polygons(c.buildings, true, plain_pool,
                                                                 plain, polygon_points, 0))));
    if (!c.precise_roads.empty())
      features.push_back(blob(kPreciseRoads, writeRoads(roads(c.precise_roads, precise_pool,
                                                              precise, precise_line_points))));
    if (!c.precise_areas.empty())
      features.push_back(
          blob(kPreciseAreas, writePolygons(polygons(c.precise_areas, false, precise_pool,
                                                     precise, precise_polygon_points, 0))));
    if (!c.precise_buildings.empty())
      features.push_back(blob(kPreciseBuildings,
                              writePolygons(polygons(c.precise_buildings, true, precise_pool,
                                                     precise, precise_polygon_points, 0))));
    if (!c.pois.empty()) {
      PointChapterSpec s;
      s.vertex_pool_index = poi_pool;
      Style running;
      std::vector<std::int32_t> max_levels;
      PoiExpansionSpec expansion;
      for (std::size_t i = 0; i < c.pois.size(); ++i) {
        const Poi& p = c.pois[i];
        // One section with a single point for each POI, so section i belongs to POI i and the
        // chapter needs no section numbers.
        pois.add({Ring{p.location}});
        PoiRecordSpec rec;
        rec.labels = refs(labels, p.labels);
        rec.id = p.id;
        rec.poi_id = p.poi_id;
        rec.min_level = p.min_level;
        rec.attr1 = p.attr1;
        rec.attr2 = p.attr2;
        rec.style = nextStyle(running, p.style);
        s.pois.push_back(rec);
        max_levels.push_back(p.max_level);
        const std::uint32_t index = static_cast<std::uint32_t>(i);
        if (!p.station_ids.empty()) {
          // Each list is created with its first entry. A list that no POI needs stays unset, and
          // with all three unset no expansion chapter is written.
          if (!expansion.stations) expansion.stations.emplace();
          expansion.stations->push_back({index, p.station_ids});
        }
        if (p.indoor_business_id != 0) {
          if (!expansion.business_ids) expansion.business_ids.emplace();
          expansion.business_ids->push_back({index, p.indoor_business_id});
        }
        if (p.parent_id) {
          if (!expansion.parent_ids) expansion.parent_ids.emplace();
          expansion.parent_ids->push_back({index, *p.parent_id});
        }
      }
      if (c.version >= 3) s.levels = levels(max_levels);
      features.push_back(blob(kPoints, writePoints(s)));
      if (expansion.stations || expansion.business_ids || expansion.parent_ids)
        features.push_back(blob(kExpansion, writePoiExpansion(expansion)));
    }
    // The pools are written even when they are empty, which keeps positions 3 to 5 valid for any
    // content.
    out.push_back(blob(kPool, plain.write(c.coord_bits, c.curves)));
    out.push_back(blob(kPool, pois.write(c.coord_bits, c.curves)));
    out.push_back(blob(kPrecisePool, precise.write(c.coord_bits, c.curves)));
    for (ChapterBlob& f : features) out.push_back(std::move(f));
    if (!line_points.empty()) out.push_back(blob(kLinePoints, writePointCharacteristics(line_points)));
    if (!polygon_points.empty())
      out.push_back(blob(kPolygonPoints, writePointCharacteristics(polygon_points)));
    if (!precise_line_points.empty())
      out.push_back(blob(kPreciseLinePoints, writePointCharacteristics(precise_line_points)));
    if (!precise_polygon_points.empty())
      out.push_back(blob(kPrecisePolygonPoints, writePointCharacteristics(precise_polygon_points)));
    if (!c.meshes.empty()) {
      std::vector<MeshRecordSpec> meshes;
      Style running;
      // Mesh styles are deltas too, so the meshes are encoded in list order.
      for (const Mesh& m : c.meshes) meshes.push_back({m.id, m.data, std::nullopt, nextStyle(running, m.style)});
      out.push_back(blob(kMeshes, writeMeshes(meshes)));
    }
    if (!c.references.empty()) {
      out.push_back(blob(kReferences, writeTileReferences(c.references)));
      out.back().scheme = Scheme::none;
    }
    // Coastlines are tied to the plain pool, so they can only refer to rings stored there.
    if (!c.coasts.empty()) out.push_back(blob(kCoasts, writeCoastlines(plain_pool, c.coasts)));
  }
};

}  // namespace

// The chapters are returned unframed, so a caller can still change them before writeTile().
std::vector<ChapterBlob> encodeChapters(const TileContent& content) {
  Builder b{content, {}, {}};
  b.run();
  return b.out;
}

Bytes encodeTile(const TileContent& content) { return writeTile(encodeChapters(content)); }

namespace {

const char* const kLanguageTags[] = {"", "en", "zh-hans", "de", "ja"};
// None of these eight is 20, the level used for most features. That makes at most nine distinct
// levels in a chapter, well within the 16 that levels() accepts.
const std::int32_t kMaxLevels[] = {-1, 12, 15, 16, 17, 18, 19, 30};
const char* const kWords[] = {"Main", "Harbour", "Station", "Park", "River", "Market",
                              "North", "Garden", "Bridge", "Temple", "Lake", "Hill"};

// The standard fixes the output of mt19937_64 for a given seed, but not the algorithm of its
// distributions. Reducing the raw numbers by hand keeps the draws equal across standard libraries.
struct Random {
  std::mt19937_64 rng;
  std::uint64_t next() { return rng(); }
  // Both ends are included, and hi must not be below lo: hi = lo - 1 would divide by zero.
  int range(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1)); }
  // Uses up one draw whatever the outcome. 0 is never true and 100 always is.
  bool chance(int percent) { return range(0, 99) < percent; }
};

}  // namespace

TileContent randomTileContent(std::uint64_t seed, const RandomTileOptions& o) {
  Random r{std::mt19937_64(seed)};
  TileContent t;
  t.version = o.version;
  t.level = o.level;
  // At level 15 this gives 0 to 32767. The cap at 20 keeps the shift inside an int for deep
  // levels.
  t.x = static_cast<std::uint32_t>(r.range(0, (1 << std::min<std::uint32_t>(o.level, 20)) - 1));
  t.y = static_cast<std::uint32_t>(r.range(0, (1 << std::min<std::uint32_t>(o.level, 20)) - 1));
  t.coord_bits = 12;
  t.curves = o.curves;
  const int edge = (1 << t.coord_bits) - 2;  // 2^bits - 1 would snap to the edge

  // Each draw is its own statement: the operands of one expression may be
  // evaluated in any order, and the fixtures must not depend on the
  // compiler. The number is drawn first, then the second word, then the
  // first, which is the order the pinned fixtures were made in.
  const auto text = [&r]() {
    Text x;
    const int number = r.range(1, 99);
    const char* const second = kWords[r.range(0, 11)];
    const char* const first = kWords[r.range(0, 11)];
    x.text = std::string(first) + " " + second + " " + std::to_string(number);
    x.language = kLanguageTags[r.range(0, 4)];
    x.attr = static_cast<std::uint32_t>(r.range(0, 20));
    return x;
  };
  // A random walk from a random start, with steps of at most 120 units per axis. The declarations
  // of x and y are evaluated from left to right, so x is drawn first.
  const auto line = [&](int min_points, int max_points) {
    Ring ring;
    int x = r.range(0, edge), y = r.range(0, edge);
    const int n = r.range(min_points, max_points);
    for (int i = 0; i < n; ++i) {
      // The first point is never a control point. Without curves the chance is not drawn at all,
      // so switching curves on changes the draws that follow as well.
      ring.push_back({x, y, o.curves && i > 0 && r.chance(20)});
      // Clamping holds the walk between 0 and edge, which is 4094 at 12 bits.
      x = std::clamp(x + r.range(-120, 120), 0, edge);
      y = std::clamp(y + r.range(-120, 120), 0, edge);
    }
    return ring;
  };
  const auto style = [&r]() {
    Style s;
    const int n = r.range(1, 3);
    // Since C++17 the right side of an assignment is evaluated first, so the value is drawn before
    // the key. A key drawn twice keeps its last value, so a style may end up with fewer than n
    // entries.
    for (int i = 0; i < n; ++i) s[static_cast<std::uint32_t>(r.range(1, 6))] = static_cast<std::uint32_t>(r.range(0, 60));
    return s;
  };
  // Yields 10.00 to 18.75 in quarter steps, which a float holds exactly, so the values can be
  // compared for equality after a round trip.
  const auto maybeLevel = [&](std::optional<float>& out) {
    if (!r.chance(70)) return;
    const int whole = r.range(10, 18);
    const int quarters = r.range(0, 3);
    out = static_cast<float>(whole) + 0.25f * static_cast<float>(quarters);
  };
  const auto pointChars = [&](std::size_t sections, std::vector<PointCharSpec>& out) {
    if (!r.chance(15)) return;
    const int n = r.range(1, 3);
    for (int i = 0; i < n; ++i) {
      PointCharSpec p;
      p.point_index = static_cast<std::uint32_t>(r.range(0, 5));
      // Needs at least one section, as the upper bound is sections - 1. The section index stays
      // unset in the other cases.
      if (r.chance(60)) p.section_index = static_cast<std::uint32_t>(r.range(0, static_cast<int>(sections) - 1));
      if (r.chance(50)) p.value1 = static_cast<std::uint32_t>(r.range(0, 9));
      if (r.chance(30)) p.value2 = static_cast<std::uint32_t>(r.range(0, 9));
      if (r.chance(60)) p.value3 = static_cast<std::uint32_t>(r.range(0, 200));
      p.flags[2] = r.chance(50) ? 1 : 0;
      out.push_back(p);
    }
  };

  // Consecutive features often share a style, as real chapters do.
  Style shared = style();
  const auto roadList = [&](int count, std::vector<Road>& out) {
    for (int i = 0; i < count; ++i) {
      Road road;
      if (r.chance(90)) road.id = r.next();
      // The elements of a braced list are evaluated from left to right, so these three draws have
      // a fixed order, unlike function arguments.
      if (r.chance(80)) road.attrs = std::array<std::uint32_t, 3>{
          static_cast<std::uint32_t>(r.range(0, 15)), static_cast<std::uint32_t>(r.range(0, 15)),
          static_cast<std::uint32_t>(r.range(0, 255))};
      if (r.chance(50)) road.attr4 = static_cast<std::uint32_t>(r.range(0, 1000));
      maybeLevel(road.min_level);
      road.max_level = r.chance(70) ? 20 : kMaxLevels[r.range(0, 7)];
      const int sections = r.range(1, 3);
      for (int s = 0; s < sections; ++s) road.sections.push_back(line(2, 20));
      // The chance is drawn before each label and the first miss ends the loop, so a road has
      // between none and as many labels as sections.
      for (int s = 0; s < sections && r.chance(60); ++s) road.labels.push_back(text());
      if (r.chance(10)) road.shields.push_back(text());
      // The style lives outside the lambdas, so a run of equal styles can carry on from one
      // feature list into the next.
      if (r.chance(30)) shared = style();
      road.style = shared;
      pointChars(road.sections.size(), road.point_chars);
      out.push_back(road);
    }
  };
  // Closes the line by repeating its first point, so the result has one point more than was drawn:
  // 3 to 8 become 4 to 9.
  const auto ring = [&](int min_points, int max_points) {
    Ring ring = line(min_points, max_points);
    ring.push_back(ring.front());
    return ring;
  };
  const auto areaList = [&](int count, bool building, std::vector<Area>& out) {
    for (int i = 0; i < count; ++i) {
      Area a;
      if (r.chance(70)) a.id = r.next();
      if (r.chance(60)) a.attr = static_cast<std::uint32_t>(r.range(0, 50));
      maybeLevel(a.min_level);
      a.max_level = r.chance(70) ? 20 : kMaxLevels[r.range(0, 7)];
      const int rings = r.chance(85) ? 1 : r.range(2, 3);
      for (int k = 0; k < rings; ++k) a.rings.push_back(ring(building ? 3 : 4, building ? 8 : 30));
      if (r.chance(30)) a.labels.push_back(text());
      if (r.chance(30)) shared = style();
      a.style = shared;
      // Areas and buildings share one point extras chapter keyed by the
      // position within each chapter, so only areas carry them here.
      if (!building) pointChars(a.rings.size(), a.point_chars);
      if (building) {
        for (int k = 0; k < rings; ++k) a.ring_values.push_back(static_cast<std::uint32_t>(r.range(3, 60)));
        if (r.chance(20)) {
          // The second name is drawn before the first (see text()).
          const std::string second = text().text;
          const std::string first = text().text;
          a.name = first + "|" + second;
        }
        a.building_flag = r.chance(50);
      }
      // The version is tested first, so older versions skip this draw and their sequence differs
      // from here on.
      if (o.version >= 4 && r.chance(20)) {
        // Setting the lowest bit keeps the id from being 0, which stands for no extra id. The same
        // is done for the indoor business ids below.
        a.extra_id = r.next() | 1;
        a.extra_value = static_cast<std::uint32_t>(r.range(0, 31));
      }
      out.push_back(a);
    }
  };
  // The order of these calls is part of the fixtures: swapping two of them gives other features
  // for the same seed.
  roadList(o.roads, t.roads);
  roadList(o.precise_roads, t.precise_roads);
  areaList(o.areas, false, t.areas);
  areaList(o.buildings, true, t.buildings);
  areaList(o.precise_areas, false, t.precise_areas);

  for (int i = 0; i < o.pois; ++i) {
    Poi p;
    if (r.chance(90)) p.id = r.next();
    if (r.chance(60)) p.poi_id = r.next();
    maybeLevel(p.min_level);
    if (r.chance(80)) p.attr1 = static_cast<std::uint32_t>(r.range(0, 200));
    if (r.chance(80)) p.attr2 = static_cast<std::uint32_t>(r.range(0, 10000));
    p.max_level = r.chance(70) ? 20 : kMaxLevels[r.range(0, 7)];
    p.location = {r.range(0, edge), r.range(0, edge)};
    p.labels.push_back(text());
    if (r.chance(20)) shared = style();
    p.style = shared;
    if (r.chance(5)) p.station_ids = {static_cast<std::uint64_t>(r.range(1, 1 << 30)), r.next()};
    if (r.chance(5)) p.indoor_business_id = r.next() | 1;
    if (r.chance(5)) p.parent_id = r.next();
    t.pois.push_back(p);
  }

  for (int i = 0; i < o.meshes; ++i) {
    Mesh m;
    m.id = r.next();
    // All meshes share this geometry; only their id and style vary.
    m.data = encodeMeshBlob({{0, 0, 0}, {10, 0, 0}, {10, 10, 5}},
                            {{{0, 1, 2}, "wall", {1, 2, 3, 4}}, {{2, 1, 0}, "wall", {}}});
    m.style = style();
    t.meshes.push_back(m);
  }

  // Coastline runs on a few area rings.
  std::uint32_t ring_number = 0;
  for (const Area& a : t.areas) {
    for (const Ring& rg : a.rings) {
      if (rg.size() >= 3 && r.chance(10)) {
        // Leaves room for at least two points after first. In a ring of 5 points first is at most
        // 3, and then count can only be 2, covering points 3 and 4.
        const std::uint32_t first = static_cast<std::uint32_t>(r.range(0, static_cast<int>(rg.size()) - 2));
        const std::uint32_t count = static_cast<std::uint32_t>(
            r.range(2, static_cast<int>(rg.size()) - static_cast<int>(first)));
        t.coasts.push_back({ring_number, first, count, 0});
      }
      ++ring_number;
    }
  }
  // The reference names the tile itself.
  if (r.chance(50)) t.references.push_back({t.level, t.x, t.y});
  return t;
}

}  // namespace vmp4_test
