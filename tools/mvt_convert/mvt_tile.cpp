/*
 * Decodes the bytes of a vector tile into layers, features and points. DecodeTile walks the layers
 * and hands each to DecodeLayer, which resolves tags through ValueText and geometry through
 * DecodeGeometry. A failure at any depth returns false up the chain, and parse exceptions become
 * false in DecodeTile. decode builds into a local tile, so callers never see a half-read one.
 */
#include "tools/mvt_convert/mvt_tile.hpp"

#include <protozero/pbf_reader.hpp>

#include <algorithm>
#include <cstdio>

namespace mvt {
namespace {

// Layer fields.
constexpr protozero::pbf_tag_type kLayer = 3;
constexpr protozero::pbf_tag_type kLayerName = 1, kLayerFeature = 2, kLayerKeys = 3, kLayerValues = 4,
                                  kLayerExtent = 5;
// Feature fields.
constexpr protozero::pbf_tag_type kFeatureId = 1, kFeatureTags = 2, kFeatureType = 3, kFeatureGeometry = 4;

std::string ValueText(protozero::pbf_reader value) {
  std::string out;
  char buffer[64];
  while (value.next()) {
    switch (value.tag()) {
      case 1: out = value.get_string(); break;
      // Six significant digits hide the float's rounding: 0.1f becomes "0.1", where 17 digits
      // would show the error.
      case 2: std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value.get_float())); out = buffer; break;
      case 3: std::snprintf(buffer, sizeof buffer, "%.17g", value.get_double()); out = buffer; break;
      case 4: out = std::to_string(value.get_int64()); break;
      case 5: out = std::to_string(value.get_uint64()); break;
      // This type is zigzag coded in the message, so it needs its own read.
      case 6: out = std::to_string(value.get_sint64()); break;
      // protozero's get_bool looks at the value's first byte before checking
      // that there is one; the varint read checks the end first.
      case 7: out = value.get_uint64() != 0 ? "true" : "false"; break;
      default: value.skip(); break;
    }
  }
  return out;
}

// Maps 0, 1, 2, 3 to 0, -1, 1, -2. For 3: 3 >> 1 is 1, and 1 ^ -1 is -2.
std::int64_t ZigZag(std::uint32_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// The command stream into parts; false when a count runs past the stream or
// a LineTo comes before any MoveTo. Points of a point feature form one part.
template <class Range>
bool DecodeGeometry(Range range, GeomType type, std::vector<Line>& parts) {
  std::vector<std::uint32_t> words(range.begin(), range.end());
  // The cursor carries on across commands and parts, since each pair is a delta from the previous
  // point.
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  while (i < words.size()) {
    // The low three bits are the command, the rest its count: 18 is command 2 (LineTo) with 2
    // points.
    const std::uint32_t command = words[i] & 7, n = words[i] >> 3;
    ++i;
    if (command == 7) continue;  // close path: rings are closed implicitly
    if (command != 1 && command != 2) return false;
    // Each point takes two words; checking the count here keeps the reads in the loop within the
    // stream.
    if (n > (words.size() - i) / 2) return false;
    for (std::uint32_t k = 0; k < n; ++k) {
      x += ZigZag(words[i]);
      y += ZigZag(words[i + 1]);
      i += 2;
      // Each MoveTo point starts a new part, except in a point feature, where three points give
      // one part of three.
      if (command == 1 && (type != GeomType::point || parts.empty())) parts.emplace_back();
      if (parts.empty()) return false;
      parts.back().push_back({x, y});
    }
  }
  return true;
}

bool DecodeLayer(protozero::pbf_reader layer, Layer& out) {
  std::vector<std::string> keys, values;
  // Features wait as views until the whole layer is read, because the key and value tables may
  // come after them. The views point into the tile's bytes, which must stay alive until then.
  std::vector<protozero::data_view> features;
  while (layer.next()) {
    switch (layer.tag()) {
      case kLayerName: out.name = layer.get_string(); break;
      case kLayerFeature: features.push_back(layer.get_view()); break;
      case kLayerKeys: keys.push_back(layer.get_string()); break;
      case kLayerValues: values.push_back(ValueText(layer.get_message())); break;
      case kLayerExtent: out.extent = layer.get_uint32(); break;
      default: layer.skip(); break;
    }
  }
  for (const protozero::data_view& view : features) {
    protozero::pbf_reader f(view);
    Feature feature;
    std::vector<std::uint32_t> tags;
    bool haveGeometry = false;
    while (f.next()) {
      switch (f.tag()) {
        case kFeatureId: feature.id = f.get_uint64(); break;
        case kFeatureTags: {
          auto range = f.get_packed_uint32();
          tags.assign(range.begin(), range.end());
          break;
        }
        case kFeatureType: feature.type = static_cast<GeomType>(f.get_enum()); break;
        case kFeatureGeometry: {
          auto range = f.get_packed_uint32();
          std::vector<Line> parts;
          if (!DecodeGeometry(range, feature.type, parts)) return false;
          feature.parts = std::move(parts);
          haveGeometry = true;
          break;
        }
        default: f.skip(); break;
      }
    }
    if (tags.size() % 2 != 0) return false;
    for (std::size_t t = 0; t + 1 < tags.size(); t += 2) {
      if (tags[t] >= keys.size() || tags[t + 1] >= values.size()) return false;
      // When a key occurs twice in a feature, the later value wins.
      feature.tags[keys[tags[t]]] = values[tags[t + 1]];
    }
    // A feature without a geometry field is dropped, but bad tags in it still refuse the tile.
    if (haveGeometry) out.features.push_back(std::move(feature));
  }
  return true;
}

// The layer's name, read ahead of its features.
std::string LayerName(protozero::pbf_reader layer) {
  while (layer.next(kLayerName)) return layer.get_string();
  return {};
}

bool DecodeTile(std::string_view bytes, Tile* tile, const std::vector<std::string>* only) {
  try {
    protozero::pbf_reader reader(bytes.data(), bytes.size());
    while (reader.next(kLayer)) {
      if (only) {
        // Taking the view moves the reader past the layer, so the bytes can be read twice: once
        // for the name, once in full.
        const protozero::data_view view = reader.get_view();
        const std::string name = LayerName(protozero::pbf_reader(view));
        if (std::find(only->begin(), only->end(), name) == only->end()) continue;
        Layer layer;
        if (!DecodeLayer(protozero::pbf_reader(view), layer)) return false;
        tile->layers.push_back(std::move(layer));
        continue;
      }
      Layer layer;
      if (!DecodeLayer(reader.get_message(), layer)) return false;
      tile->layers.push_back(std::move(layer));
    }
    return true;
  } catch (const protozero::exception&) {
    return false;
  }
}

}  // namespace

const Layer* Tile::layer(const std::string& name) const {
  // The first layer of that name wins. The pointer is into layers and holds only while that vector
  // is unchanged.
  for (const Layer& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

bool decode(std::string_view bytes, Tile& out, const std::vector<std::string>* only) {
  Tile t;
  if (!DecodeTile(bytes, &t, only)) {
    // Clears what an earlier decode may have left in out.
    out = Tile{};
    return false;
  }
  out = std::move(t);
  return true;
}

}  // namespace mvt
