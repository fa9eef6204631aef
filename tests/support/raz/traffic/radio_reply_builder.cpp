/*
 * Builds XML replies by joining strings, converts and compresses texts, decodes requests, and
 * records what the radio asks of its frame. In the replies that carry Chinese text, only the
 * description and error texts pass through Encoded; the tags and numbers are ASCII and read the
 * same either way. RecordingRadioFrame appends under a mutex and its getters return copies. Its
 * NetRequestHTTP can also hand a prepared logon reply back to the radio before it returns.
 */
#include "tests/support/raz/traffic/radio_reply_builder.hpp"

#include <iconv.h>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace raz_test {

namespace {

// An empty encoding drops only the encoding attribute; the declaration itself stays.
std::string Declaration(const std::string& encoding) {
  if (encoding.empty()) return "<?xml version=\"1.0\"?>";
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
}

// The text goes in as given, so characters such as & or < must already be escaped by the caller.
std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">";
}

// Fixed at six decimals: 116.31 becomes "116.310000".
std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof(b), "%.6f", v);
  return b;
}

}  // namespace

std::string Encoded(const std::string& utf8, const std::string& encoding) {
  // Only these two spellings convert; any other name returns the bytes unchanged.
  if (encoding != "gbk" && encoding != "GBK") return utf8;
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  // iconv_open reports failure as -1 cast to the handle type, not as null.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv");
  std::string in = utf8;
  // GB 18030 needs at most four bytes a character, so four per input byte holds any text and one
  // iconv call is enough.
  std::string out(in.size() * 4 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // iconv lowers `ol` by the bytes it writes, so the difference is the size of the result.
  out.resize(out.size() - ol);
  return out;
}

// Decodes sequences of one to three bytes, which covers code points up to U+FFFF; no surrogate
// pairs are made. For example E5 89 8D gives 0x5000 + 0x240 + 0x0D = 0x524D.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
    } else if (i + 2 < s.size()) {
      out += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
      i += 3;
    } else {
      // A sequence cut off at the end stops the loop, and what was decoded before it is kept.
      break;
    }
  }
  return out;
}

std::string LogonReply(int status, const std::string& pincode, const std::string& pid, const std::string& encoding) {
  std::string x = Declaration(encoding) + "<response type=\"logon\">" + Element("status", std::to_string(status)) +
                  Element("pincode", pincode);
  // An empty pid leaves the element out, while pincode is written even when empty.
  if (!pid.empty()) x += Element("pid", pid);
  return x + "</response>";
}

std::string LogoutReply(int status) {
  return Declaration("utf-8") + "<response type=\"logout\">" + Element("status", std::to_string(status)) +
         "</response>";
}

std::string FrontReply::Build() const {
  std::string x = Declaration(encoding) + "<response type=\"trafficinfo\">" + Element("status", std::to_string(status));
  x += "<front>";
  // Converted to the encoding that the declaration names, so that a parser reads the bytes
  // correctly.
  if (withDescription) x += Element("description", Encoded(description, encoding));
  x += "<signature class=\"" + std::to_string(cls) + "\" nearby=\"" + std::to_string(nearby) + "\" dist=\"" +
       std::to_string(dist) + "\">";
  // The class picks the one child of the signature: 6 an event, 5 a board, and any other value a
  // road status with both end points.
  if (cls == 6) {
    x += "<event>" + Element("id", std::to_string(id)) + Element("type", "3") + Element("lon", Num(startLon)) +
         Element("lat", Num(startLat)) + "</event>";
  } else if (cls == 5) {
    x += "<board>" + Element("id", std::to_string(id)) + Element("status", boardStatus) +
         Element("lon", Num(startLon)) + Element("lat", Num(startLat)) + "</board>";
  } else {
    // The end lies 0.01 degrees east of the start at the same latitude, so 116.31 gives an endlon
    // of 116.320000.
    x += "<status>" + Element("eta", std::to_string(eta)) + Element("len", "800") + Element("speed", "12") +
         Element("roadclass", std::to_string(roadClass)) + Element("formway", "1") +
         Element("startlon", Num(startLon)) + Element("startlat", Num(startLat)) +
         Element("endlon", Num(startLon + 0.01)) + Element("endlat", Num(startLat)) + "</status>";
  }
  x += "</signature></front>";
  // The error flag alone is enough to write the block, then with count="0" and no eleceye entries.
  if (!furniture.empty() || furnitureError) {
    x += "<roadfurniture count=\"" + std::to_string(furniture.size()) + "\">";
    if (furnitureError) x += Element("error", "1");
    for (const Eleceye& e : furniture) {
      x += "<eleceye>" + Element("pfid", std::to_string(e.pfid)) + Element("pftype", "1") +
           Element("xcoord", Num(e.x)) + Element("ycoord", Num(e.y)) + Element("dis", std::to_string(e.dis)) +
           Element("type", std::to_string(e.type)) + Element("angle", std::to_string(e.angle)) +
           Element("info", std::to_string(e.info)) + Element("fway", std::to_string(e.fway)) +
           Element("illegaltype", std::to_string(e.illegalType)) + Element("illegaltimes", "0") + "</eleceye>";
    }
    x += "</roadfurniture>";
  }
  return x + "</response>";
}

std::string StatusReply(const std::vector<std::string>& descriptions, int status, const std::string& encoding) {
  std::string x = Declaration(encoding) + "<response type=\"trafficstatus\">" +
                  Element("status", std::to_string(status)) + "<items>";
  // One element per entry, in order; an empty list gives an empty items element.
  for (const std::string& d : descriptions) x += Element("description", Encoded(d, encoding));
  return x + "</items></response>";
}

// Each element is left out when its text is empty, so a reply can hold either, both or neither.
std::string WholeRouteReply(const std::string& description, const std::string& error, const std::string& encoding) {
  std::string x = Declaration(encoding) + "<response>";
  if (!error.empty()) x += Element("error", Encoded(error, encoding));
  if (!description.empty()) x += Element("description", Encoded(description, encoding));
  return x + "</response>";
}

std::vector<unsigned char> Gzip(const std::string& text) {
  z_stream s{};
  // Adding 16 to the window bits of 15 asks zlib for a gzip header and trailer in place of the
  // zlib ones.
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream.
  std::vector<unsigned char> out(deflateBound(&s, text.size()) + 32);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  // total_out is read before deflateEnd releases the stream's state.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string Gunzip(const std::vector<unsigned char>& data) {
  z_stream s{};
  // With 16 added, inflate accepts gzip data only, not a bare zlib stream.
  inflateInit2(&s, 15 + 16);
  // The buffer does not grow, so the result holds at most 1 MiB.
  std::string out(1 << 20, '\0');
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

std::string UrlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<unsigned char> Base64Decode(const std::string& s) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> out;
  unsigned bits = 0;
  int count = 0;
  for (char c : s) {
    const size_t v = kAlphabet.find(c);
    // Skips whatever is outside the alphabet, so padding signs and line breaks need no handling of
    // their own.
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    // Each character adds six bits, and a byte leaves as soon as eight are waiting. "TWE=" gives
    // 6, 12 and 10 bits in turn, which yields "Ma" and drops the last two bits.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string QueryValue(const std::string& url, const std::string& key) {
  size_t at = 0;
  while ((at = url.find(key + "=", at)) != std::string::npos) {
    // The key must start the string or follow & or ?, so that "id" is not found inside "pid". In
    // "pid=3&id=7" the first hit is passed over and "7" is returned.
    if (at == 0 || url[at - 1] == '&' || url[at - 1] == '?') {
      const size_t from = at + key.size() + 1;
      const size_t end = url.find('&', from);
      // The value is returned still encoded; UrlDecode turns it into plain text.
      return url.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    ++at;
  }
  return "";
}

int RecordingRadioFrame::NetRequestHTTP(int code, const char* url, const char*, const char* body, int length,
                                        int) {
  {
    // The inner block frees the mutex before the reply goes out. ReceiveNetData may call back into
    // this frame, and locking a std::mutex again on the same thread would deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null url or body is stored as an empty string. A body is copied by `length`, so it may
    // hold zero bytes, and `length` must not be negative.
    m_requests.push_back({code, url != nullptr ? url : "",
                          body != nullptr ? std::string(body, static_cast<size_t>(length)) : ""});
  }
  // Both members are read outside the lock, so set them before the radio can send.
  if (code == 0x1000001 && answerLogonWith != nullptr) {
    answerLogonWith->ReceiveNetData(code, 1, reinterpret_cast<const unsigned char*>(logonReply.data()),
                                    static_cast<int>(logonReply.size()));
  }
  return 1;
}

int RecordingRadioFrame::PlayNaviSound(int type, const char16_t* text, int length) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Copied by length, so the text needs no terminator and may be reused after the call.
  m_sounds.push_back({type, std::u16string(text, static_cast<size_t>(length))});
  return 1;
}

void RecordingRadioFrame::NotifyTrafficRequestState(int kind, int state) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_states.emplace_back(kind, state);
}

void RecordingRadioFrame::NotifyRequestTrafficInfo() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_notices;
}

void RecordingRadioFrame::GetTime(int32_t out[6]) {
  // A constant answer keeps tests independent of the clock.
  for (int i = 0; i < 6; ++i) out[i] = 0;
}

void RecordingRadioFrame::UpdateTrafficFacility(TrafficFacilityInfo& info) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_facilities.push_back(info);
}

// Returns a copy, as do the other list getters, so a test can walk it while the radio goes on
// adding entries.
std::vector<RecordingRadioFrame::Request> RecordingRadioFrame::Requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}
std::vector<RecordingRadioFrame::Sound> RecordingRadioFrame::Sounds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sounds;
}
std::vector<std::pair<int, int>> RecordingRadioFrame::States() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_states;
}
std::vector<TrafficFacilityInfo> RecordingRadioFrame::Facilities() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_facilities;
}
int RecordingRadioFrame::TrafficInfoNotices() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_notices;
}

}  // namespace raz_test
