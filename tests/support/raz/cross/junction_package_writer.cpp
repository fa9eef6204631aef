/*
 * Builds a package in memory as header, index and picture data, in that order. EncodePackage runs
 * Block on a list of entering roads; Block returns the index bytes and appends the pictures to one
 * data string shared by the whole package, so picture offsets count from the start of the data
 * area. The header is built after the index, because it holds the final sizes of both parts.
 */
#include "tests/support/raz/cross/junction_package_writer.hpp"

#include <cmath>

#include "tests/support/raz/cross/le_bytes.hpp"

namespace test_support::cross {

namespace {

// One range's index block; its pictures are appended to `data`.
std::string Block(const std::vector<PackageInRoad>& roads, std::string& data) {
  std::string in, out;
  // Numbers the leaving records through the whole block: two roads with 2 and 1 outs list 0, 1 and
  // then 2. The next block starts again at 0.
  uint32_t outIndex = 0;
  for (const PackageInRoad& road : roads) {
    Put32(in, road.x);
    Put32(in, road.y);
    Put16(in, road.bearing);
    in.push_back(static_cast<char>(road.formWay));
    in.push_back(static_cast<char>(road.outs.size()));
    // The offset must be taken before the picture is appended, or it would point past the
    // picture's end.
    Put32(in, road.back.empty() ? 0 : static_cast<uint32_t>(data.size()));
    Put32(in, static_cast<uint32_t>(road.back.size()));
    data += road.back;
    for (const PackageOutRoad& o : road.outs) {
      Put32(in, outIndex++);
      Put16(out, static_cast<uint16_t>(o.dx));
      Put16(out, static_cast<uint16_t>(o.dy));
      Put16(out, o.bearing);
      out.push_back(static_cast<char>(o.formWay));
      out.push_back(static_cast<char>(o.carried));
      Put32(out, o.arrow.empty() ? 0 : static_cast<uint32_t>(data.size()));
      Put32(out, static_cast<uint32_t>(o.arrow.size()));
      data += o.arrow;
    }
  }
  std::string block;
  Put32(block, static_cast<uint32_t>(in.size()));
  Put32(block, static_cast<uint32_t>(roads.size()));
  block += in;
  Put32(block, static_cast<uint32_t>(out.size()));
  Put32(block, outIndex);
  block += out;
  return block;
}

}  // namespace

uint16_t PackageBearing(double angle) {
  const double pi = std::acos(-1.0);
  // Measures clockwise from +y with 65535 as the full turn: angle 0 gives 16383 and pi gives
  // 49151. Angles from pi/2 up start from 5 * pi / 2 so that the difference stays positive.
  const double v = ((angle < pi / 2 ? pi / 2 : 5 * pi / 2) - angle) * 65535.0 / (2 * pi);
  return static_cast<uint16_t>(static_cast<int64_t>(v) & 0xFFFF);
}

std::string EncodePackage(const Package& p) {
  std::string data;
  std::string file;
  if (p.version <= 1) {
    const std::vector<PackageInRoad> none;
    // With no ranges the block is still written, holding zero roads.
    const std::string index = Block(p.ranges.empty() ? none : p.ranges[0].roads, data);
    file.push_back(static_cast<char>(p.version));
    Put16(file, p.edition);
    file.push_back(static_cast<char>(p.style));
    Put32(file, p.minX);
    Put32(file, p.minY);
    Put32(file, p.maxX);
    Put32(file, p.maxY);
    Put32(file, static_cast<uint32_t>(index.size()));
    Put32(file, static_cast<uint32_t>(data.size()));
    return file + index + data;
  }
  std::string blocks, table;
  for (const PackageRange& r : p.ranges) {
    const std::string block = Block(r.roads, data);
    Put32(table, r.minX);
    Put32(table, r.minY);
    Put32(table, r.maxX);
    Put32(table, r.maxY);
    // Block offsets count from the end of the table, so the first block has offset 0.
    Put32(table, static_cast<uint32_t>(blocks.size()));
    Put32(table, static_cast<uint32_t>(block.size()));
    blocks += block;
  }
  std::string index;
  Put32(index, static_cast<uint32_t>(p.ranges.size()));
  Put32(index, static_cast<uint32_t>(table.size()));
  index += table + blocks;
  file.push_back(static_cast<char>(p.version));
  file.push_back(static_cast<char>(p.style));
  Put16(file, p.edition);
  Put32(file, p.stamp);
  Put32(file, p.minX);
  Put32(file, p.minY);
  Put32(file, p.maxX);
  Put32(file, p.maxY);
  Put32(file, static_cast<uint32_t>(index.size()));
  Put32(file, static_cast<uint32_t>(data.size()));
  return file + index + data;
}

}  // namespace test_support::cross
