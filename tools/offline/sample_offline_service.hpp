#pragma once
// A sample of the offline map service on 127.0.0.1, on a port the system
// picks, served from its own threads until destroyed.
//
// Configuration (the manifest requests of the offline manager):
//   GET <base>/v3/config/version?..  {"status": "1", "result": {"update": N}}
//   GET <base>/v3/config/resource?.. {"status": "1", "result":
//       {"offlinemap_with_province_vfour": {"offlinemapinfo_with_province": MAP}}}
// City zips: GET <base>/offline/<name> with "Range: bytes=N-" answered 206
// with "Content-Range: bytes N-L/T" (or 416 from past the end), without a
// range 200. A test makes a file's replies misbehave: cut the connection
// after some bytes, stall until released, answer 200 to a range, give a
// wrong Content-Range or another status, or trickle in. Every other path counts as a map
// data request and is answered 404.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa_offline {

struct zip_fault {
  // drip: `bytes` of the body every half second, until it is sent or the
  // client goes away.
  enum kind { none, cut_after, stall_after, full_reply_to_range, wrong_content_range, status, no_length, drip };
  kind what = none;
  std::int64_t bytes = 0;  // cut_after, stall_after: bytes of the body first; drip: bytes a time
  int code = 0;            // status: the status to answer
};

struct zip_request {
  std::string path;
  std::string range;       // the Range header, or empty
  std::string user_agent;  // the User-Agent header
};

class sample_offline_service {
 public:
  sample_offline_service();
  ~sample_offline_service();
  sample_offline_service(const sample_offline_service&) = delete;
  sample_offline_service& operator=(const sample_offline_service&) = delete;

  bool running() const;
  std::string base() const;              // "http://127.0.0.1:<port>"
  std::string manifest_address() const;  // base + "/v3/config"
  // base + "/offline/" + name
  std::string zip_url(const std::string& name) const;

  // The file served at /offline/<name>.
  void set_zip(const std::string& name, std::string bytes);
  void set_fault(const std::string& name, zip_fault fault);
  // Ends every stalled reply (it is then cut).
  void release_stalls();
  // Stalled replies waiting now.
  int stalled() const;

  // The version check's "update" (1 by default); none answers a reply
  // without a result.
  void set_update(std::optional<int> update);
  // The package map the resource request answers (JSON text); none answers
  // a result without it.
  void set_package_map(std::optional<std::string> json);
  // A whole reply body of the test's own for the resource request.
  void set_resource_reply(std::optional<std::string> body);
  // Resource requests then stall (counted by stalled()) until
  // release_stalls(), and are answered after it.
  void stall_resource(bool stall);

  std::vector<zip_request> zip_requests() const;
  int version_requests() const;
  int resource_requests() const;
  // Requests for anything else (map data): none should come while offline.
  int other_requests() const;

 private:
  struct state;
  std::unique_ptr<state> m;
};

}  // namespace vexa_offline
