#pragma once
// Turns declared routes (the route builder's RouteDecl) into the binary reply
// of the route service, so tests, fuzz seeds, benchmarks and a sample route
// service get real replies without hand-made bytes. It writes every optional
// field the route model can hold, the skipped blocks too (filled with junk
// the decoder must step over), and can break one chosen field.
//
//   using namespace raz_test;
//   ReplyDecl reply;
//   reply.route(RouteDecl{}.segment(SegmentDecl{}.link(LinkDecl{}.east(300).north(200))))
//        .route(other, /*shared_tail=*/1);        // last segment sent once, copied
//   reply.compressed = true;                        // zlib payload, decoded over S - 42
//   std::vector<uint8_t> bytes = encode_reply(reply);
//   // What decoding these bytes must give, as declarations to build and compare:
//   std::vector<RouteDecl> want = expected_routes(reply);
//   // or built, ready for route_differences (route_compare.hpp):
//   auto built = expected_built(reply);
//   // A reply with one field broken (length and CRC stay right unless broken):
//   auto bad = encode_reply(reply, Break{ReplyField::BlockLength, 0, 3});
//
// What the wire changes, and expected_routes() applies to the declarations:
// - Positions travel in shape units (1/64 arc-second); every point is snapped
//   to a grid of 125 engine units (8 shape units), which both units hold
//   exactly. Link steps must stay below about 15 km.
// - Preview steps are unsigned: a segment whose end lies west or south of
//   its start gets only its first preview point (the builder gives two).
// - Route-wide values come from the first route: data version, navigation id
//   (32 bytes at most), normal time and init time in whole minutes, bypass.
// - Segment incidents carry one text: a title is sent as "title：text".
// - Free-flow times follow from the summary length and the fastest road
//   class; link times, speeds and lane words are sent as declared (16 bits).
// - Camera limits are multiples of 10 up to 150 km/h; link flag bits 6-7
//   are presence bits on the wire and are cleared.
// - shared_tail segments of a later route must be declared exactly as the
//   first route's last segments; they are copied from it and carry its
//   topology ids.
// - Runs of more than 255 links with one attribute word are not supported.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/raz_replies/route_builder.hpp"

namespace raz_test {

struct ReplyRoute {
  RouteDecl decl;
  int shared_tail = 0;        // last segments copied from the first route
  bool divided = false;       // extended form only: the detail part is divided
  int detail_segments = -1;   // extended form: segments with details (-1 all)
};

struct EndPoiDecl {
  uint32_t x = 0, y = 0;  // engine units
  std::u16string name;
};

struct ReplyDecl {
  std::vector<ReplyRoute> routes;
  bool compressed = false;
  bool extended = false;       // 21-byte path heads
  bool preview = true;         // header flag bit 0
  bool detail = true;          // header flag bit 1
  bool shapes = true;          // summaries carry preview steps
  bool share = true;           // identical summaries and link data sent once
  bool link_extras = false;    // extra byte, extra point and items on each link
  uint8_t service_error = 0;
  std::optional<EndPoiDecl> end_poi;

  ReplyDecl& route(RouteDecl d, int shared_tail = 0) {
    routes.push_back({std::move(d), shared_tail, false, -1});
    return *this;
  }
};

// Fields that can be broken. `index` picks the occurrence (path, summary,
// detail block, link, ... in writing order).
enum class ReplyField {
  Length,          // header N (24 bits)
  Version,         // header byte 3
  Checksum,        // header bytes 4-5
  ServiceError,    // header byte 6
  Flags,           // header byte 9
  InflatedSize,    // S of a compressed payload (32 bits)
  CompressedByte,  // XOR into byte `index` of the zlib stream
  Truncate,        // cut `value` bytes off the end (N kept)
  PreviewLength,   // L (16 bits)
  PathCount,       // P (8 bits)
  SummaryCount,    // S (16 bits)
  SummaryNumber,   // a segment entry's summary number (16 bits)
  OwnSegments,     // a path's G (16 bits)
  FirstShared,     // a path's F (16 bits)
  BlockLength,     // a detail block's B (16 bits)
  BlockSegment,    // a detail block's segment index (16 bits)
  BlockPath,       // a detail block's path index (8 bits)
  IconSize,        // a maneuver icon block's size (16 bits)
  GroupCount,      // a link data's attribute group count (16 bits)
  NameBits,        // an attribute group's bytes 2-3: name length bits 2-5, name offset (16 bits)
  ShapeWord,       // a link record's shape word (16 bits)
};

struct Break {
  ReplyField field;
  int index = 0;
  uint32_t value = 0;
};

std::vector<uint8_t> encode_reply(const ReplyDecl& reply, std::optional<Break> broken = std::nullopt);

// A reply of three routes: `base`, then two alternatives on its geometry
// that differ in their middle (other road classes and times on the segments
// from `head` on) and share `tail` last segments with it.
ReplyDecl reply_with_alternatives(const RouteDecl& base, int head, int tail, bool compressed);

// The declarations that decoding encode_reply(reply) must reproduce, one per
// route, field for field (build them with build_route and compare).
std::vector<RouteDecl> expected_routes(const ReplyDecl& reply);
// The same, built: the routes decoding must give, with the preview points
// trimmed where the wire could not carry the builder's second point.
std::vector<std::unique_ptr<raz::CRoute>> expected_built(const ReplyDecl& reply);

// Sets N to the message size and recomputes the checksum (of the payload as
// it stands, compressed or not). For mutators that keep inputs past the header.
void seal_reply(std::vector<uint8_t>& message);

// A plain header-only reply with the given service error byte.
std::vector<uint8_t> error_reply(uint8_t service_error);

}  // namespace raz_test
