/*
 * Feeds hand-built byte replies to the splitter and looks at what reaches its callback, which runs
 * once for each payload accepted. The kind argument selects the layout: kinds 0 and 7 are read
 * here as a status followed by length-framed records, and kind 10 as a single indoor reply.
 * Damaged input shows up as missing callbacks, not as an error value.
 */
#include <gtest/gtest.h>

#include "mapkit/services/map_data_reply.hpp"
#include "tests/mapkit/services/reply_builder.hpp"

namespace {

using mapkit_test::Bytes;
using mapkit_test::MapReply;
using mapkit_test::Payload;
using mapkit_test::Record;

// Collects the tile names in callback order, so comparing the lists checks order as well as
// number.
std::vector<std::string> Split(const Bytes& reply, int kind) {
  std::vector<std::string> names;
  vx_split_map_data_reply(reply, kind, [&](const MapDataPayload& p) { names.push_back(p.tileName); });
  return names;
}

// A bad length ends the walk, because the start of the next record can no longer be known: after a
// length of -5 the intact "0130" record is not reached. A bad payload inside a good frame costs
// only itself. In Bytes{1, 0, 0, 0, 9, '0'} the name claims nine bytes and one is left, so it is
// skipped and "0130" still arrives.
TEST(MapDataReply, SplitsRecordsAndStopsAtTheFirstBadFrame) {
  const Bytes a = Record(Payload("0123", "AAAA"));
  const Bytes b = Record(Payload("0130", "BB"));
  struct Row {
    const char* what;
    Bytes reply;
    std::vector<std::string> names;
  } rows[] = {
      {"two records", MapReply(0, {a, b}), {"0123", "0130"}},
      {"status other than 0 drops the reply", MapReply(1, {a, b}), {}},
      {"six bytes are ignored", Bytes(6, 0), {}},
      {"status 0 and nothing behind it", MapReply(0, {}), {}},
      // The second record claims more bytes than are left: the first stays.
      {"overrunning length", MapReply(0, {a, Record(Payload("0130", "BB"), 1000)}), {"0123"}},
      {"negative length", MapReply(0, {a, Record(Payload("0130", "BB"), -5), b}), {"0123"}},
      // A payload too short for its own name is skipped, the framing goes on.
      {"name past its payload", MapReply(0, {Record(Bytes{1, 0, 0, 0, 9, '0'}), b}), {"0130"}},
      {"empty name", MapReply(0, {Record(Payload("", "X")), b}), {"0130"}},
      {"record cut inside its header", [&] { Bytes r = MapReply(0, {a}); r.insert(r.end(), {5, 0, 0}); return r; }(),
       {"0123"}},
  };
  for (const Row& r : rows) EXPECT_EQ(Split(r.reply, 0), r.names) << r.what;
}

TEST(MapDataReply, PayloadIsHandedWhole) {
  const Bytes payload = Payload("0123", "DATA");
  Bytes seen;
  vx_split_map_data_reply(MapReply(0, {Record(payload)}), 7,
                          [&](const MapDataPayload& p) { seen.assign(p.bytes.begin(), p.bytes.end()); });
  // The bytes include the payload's own leading fields and name, not just "DATA".
  EXPECT_EQ(seen, payload);
}

TEST(MapDataReply, IndoorReplyNamesBuildingAndFloor) {
  Bytes seen;
  std::vector<std::string> names;
  const Bytes reply = mapkit_test::IndoorReply("B1", -2, "FLOORDATA");
  vx_split_map_data_reply(reply, 10, [&](const MapDataPayload& p) {
    names.push_back(p.tileName);
    seen.assign(p.bytes.begin(), p.bytes.end());
  });
  // The name is the building id, a '-' and the floor, so floor -2 yields two dashes in a row.
  EXPECT_EQ(names, std::vector<std::string>{"B1--2"});
  // What is handed over starts 10 bytes into the reply.
  EXPECT_EQ(seen, Bytes(reply.begin() + 10, reply.end()));
  // An id longer than 10 bytes, and a reply cut before the floor.
  EXPECT_TRUE(Split(mapkit_test::IndoorReply("B12345678901", 1, "X"), 10).empty());
  Bytes cut = mapkit_test::IndoorReply("B1", 1, "");
  // The floor data is empty, so the byte removed belongs to the fields in front of it.
  cut.resize(cut.size() - 1);
  EXPECT_TRUE(Split(cut, 10).empty());
}

}  // namespace
