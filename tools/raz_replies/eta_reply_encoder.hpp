#pragma once
// Writes the traffic service's answer to a traffic update request, from
// declared paths, so tests, fuzz seeds and the sample route service get real
// replies without hand-made bytes.
//
//   using namespace raz_test;
//   EtaReplyDecl reply;
//   reply.paths.push_back(EtaPathDecl{}.eta_s(1150).link(300, 1).link(700, 3));
//   std::vector<uint8_t> bytes = encode_eta_reply(reply);
//
// Times: a link time that is a multiple of 10 s and above 0x7FFF s goes out
// in the ten-second form (bit 15 set); `tens` forces that form. ETAs travel
// in units of 10 s and are rounded down. The header's length is the real one
// unless `declared_length` says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace raz_test {

struct EtaAreaDecl {
  uint32_t x = 0, y = 0;  // engine units
  uint16_t value1 = 0;
  uint8_t value2 = 0;
  std::u16string name;
};

struct EtaLinkDecl {
  uint32_t time_s = 0;
  uint8_t status_byte = 0;  // the whole byte (the decoder keeps the low 3 bits)
  bool tens = false;        // send as (time / 10) with bit 15
};

struct EtaIncidentDecl {
  uint32_t x = 0, y = 0;
  uint8_t type = 0;
  std::u16string name;
  uint32_t extra1 = 0, extra2 = 0;  // sent when the reply's flag bit 1 is set
};

struct EtaPathDecl {
  uint8_t kind = 0;
  uint32_t eta = 0;  // seconds
  std::optional<EtaAreaDecl> congestion;
  std::optional<EtaAreaDecl> restriction;
  std::vector<uint8_t> area_padding;  // bytes after the areas, inside the block
  std::vector<EtaLinkDecl> links;
  uint8_t link_extra = 0;             // S: junk bytes after each link
  std::vector<EtaIncidentDecl> incidents;
  uint8_t incident_extra = 0;         // E

  EtaPathDecl& of_kind(uint8_t k) { kind = k; return *this; }
  EtaPathDecl& eta_s(uint32_t s) { eta = s; return *this; }
  EtaPathDecl& link(uint32_t time_s, uint8_t status, bool tens = false) {
    links.push_back({time_s, status, tens});
    return *this;
  }
  EtaPathDecl& jam_area(EtaAreaDecl a) { congestion = std::move(a); return *this; }
  EtaPathDecl& restricted_area(EtaAreaDecl a) { restriction = std::move(a); return *this; }
  EtaPathDecl& incident(EtaIncidentDecl i) { incidents.push_back(std::move(i)); return *this; }
};

struct EtaReplyDecl {
  uint8_t version = 1;
  uint8_t result = 0;
  uint8_t flags = 0;  // bit 0: incident sections; bit 1: two extra values per incident
  std::vector<EtaPathDecl> paths;
  std::optional<uint32_t> declared_length;
};

std::vector<uint8_t> encode_eta_reply(const EtaReplyDecl& reply);
// The area block alone (length byte not included), as encode_eta_reply
// writes it for a path.
std::vector<uint8_t> encode_eta_area_block(const EtaPathDecl& path);

}  // namespace raz_test
