/*
 * Serialises declared paths into one growing byte buffer, with every number written low byte
 * first. The header starts with a three-byte length that is filled in only once all paths are
 * appended. Each path's area block is built on its own first, because its size byte has to precede
 * it. The small append helpers keep just the low bits that fit their width, so the declared values
 * must fit their fields.
 */
#include "tools/raz_replies/eta_reply_encoder.hpp"

namespace raz_test {
namespace {

void U8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
void U16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void U32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Writes UTF-16 code units with no terminator; the count that callers put before the text is in
// units, not bytes.
void Text(std::vector<uint8_t>& out, const std::u16string& s) {
  for (char16_t c : s) U16(out, c);
}

}  // namespace

std::vector<uint8_t> encode_eta_area_block(const EtaPathDecl& path) {
  std::vector<uint8_t> block;
  // With nothing to say the block is empty, and encode_eta_reply then writes a bare zero size
  // byte.
  if (!path.congestion && !path.restriction && path.area_padding.empty()) return block;
  // Congestion: its length byte, then position, values, name.
  if (path.congestion) {
    const EtaAreaDecl& a = *path.congestion;
    // The 12 is x and y (8), value1 (2), value2 (1) and the name count (1). A three-unit name
    // gives 12 + 6 = 18; the length byte does not count itself.
    U8(block, 12 + 2 * a.name.size());
    U32(block, a.x);
    U32(block, a.y);
    U16(block, a.value1);
    U8(block, a.value2);
    U8(block, a.name.size());
    Text(block, a.name);
  } else {
    // The zero holds the congestion slot, so that a restriction or padding after it is not read as
    // congestion.
    U8(block, 0);
  }
  // Restriction: its length byte, then values, name, position.
  if (path.restriction) {
    const EtaAreaDecl& r = *path.restriction;
    U8(block, 12 + 2 * r.name.size());
    U16(block, r.value1);
    U8(block, r.value2);
    U8(block, r.name.size());
    Text(block, r.name);
    U32(block, r.x);
    U32(block, r.y);
  }
  block.insert(block.end(), path.area_padding.begin(), path.area_padding.end());
  return block;
}

std::vector<uint8_t> encode_eta_reply(const EtaReplyDecl& reply) {
  std::vector<uint8_t> out;
  U8(out, 0);
  U16(out, 0);  // length, set below
  U8(out, reply.version);
  U8(out, reply.result);
  U8(out, reply.paths.size());
  U8(out, reply.flags);
  for (const EtaPathDecl& p : reply.paths) {
    U8(out, p.kind);
    // Kinds 4 and 5 consist of the kind byte alone: their ETA, links, areas and incidents are not
    // sent, even if declared.
    if (p.kind == 4 || p.kind == 5) continue;
    U16(out, p.eta / 10);
    U16(out, p.links.size());
    const std::vector<uint8_t> block = encode_eta_area_block(p);
    U8(out, block.size());
    out.insert(out.end(), block.begin(), block.end());
    // A path without links leaves out the link_extra byte as well, not just the links.
    if (!p.links.empty()) {
      U8(out, p.link_extra);
      for (const EtaLinkDecl& l : p.links) {
        const bool tens = l.tens || l.time_s > 0x7FFF;
        // 40000 s becomes 4000 (0x0FA0) and goes out as 0x8FA0; 300 s stays 0x012C.
        U16(out, tens ? (0x8000 | (l.time_s / 10)) : l.time_s);
        U8(out, l.status_byte);
        for (uint8_t i = 0; i < p.link_extra; ++i) U8(out, 0xA5);
      }
    }
    // With bit 0 set, the count and the extra-size byte are sent even for a path with no
    // incidents.
    if (reply.flags & 0x01) {
      U8(out, p.incidents.size());
      U8(out, p.incident_extra);
      for (const EtaIncidentDecl& i : p.incidents) {
        U32(out, i.x);
        U32(out, i.y);
        U8(out, i.type);
        U8(out, i.name.size());
        Text(out, i.name);
        if (reply.flags & 0x02) {
          U32(out, i.extra1);
          U32(out, i.extra2);
        }
        for (uint8_t k = 0; k < p.incident_extra; ++k) U8(out, 0x5A);
      }
    }
  }
  // The real length counts the whole buffer, header included. A declared length replaces it
  // without changing the bytes that follow, and its low 24 bits are sent.
  const uint32_t length = reply.declared_length.value_or(uint32_t(out.size()));
  out[0] = uint8_t(length);
  out[1] = uint8_t(length >> 8);
  out[2] = uint8_t(length >> 16);
  return out;
}

}  // namespace raz_test
