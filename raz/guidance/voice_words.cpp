// The announcement vocabulary: phrase table, stage tables, numbers,
// distances and durations in words.

#include "raz/guidance/voice_words.hpp"

#include <cstring>

#include "raz/baselib/gb_code.hpp"

// The size is spelled out: 353 phrases from the include plus the closing null. One entry too many
// stops the build, but one too few still compiles and moves the null to an index below
// kVoicePhraseCount, where strlen would meet it.
const char* const g_aVoiceStrTable[354] = {
#include "raz/guidance/voice_phrases_table.inc"
    nullptr,
};

int getIndexVoiceText(int index, char* out, int capacity) {
  if (index < 0 || index >= kVoicePhraseCount || out == nullptr) return 0;
  const char* phrase = g_aVoiceStrTable[index];
  const int length = static_cast<int>(std::strlen(phrase));
  // A phrase exactly as long as `capacity` is refused too, so the caller keeps at least one byte
  // for a terminator: 9 bytes need a capacity of 10.
  if (length >= capacity) return 0;
  std::memcpy(out, phrase, static_cast<size_t>(length));
  return length;
}

const VoiceGradeTable& voiceGradeTable(int roadGrade) {
  // The numbers follow the field order of VoiceGradeTable, so moving a field there shifts the
  // values here without a compile error.
  static constexpr VoiceGradeTable kTables[3] = {
      {2000, 1000, 200, 150, 90, 140, 5000, 35000, 10000, 480, 3000, 200, 1200, 1500, 650},
      {1000, 500, 200, 100, 80, 120, 2000, 15000, 5000, 300, 2000, 200, 700, 1000, 500},
      {99999999, 500, 200, 50, 75, 100, 1000, 5000, 2000, 180, 700, 200, 300, 500, 350},
  };
  return kTables[roadGrade >= 0 && roadGrade <= 2 ? roadGrade : 2];
}

int CVoiceText::addSound(const char* utf8) {
  if (utf8 == nullptr || *utf8 == 0) return 0;
  unsigned short units[256];
  int count = 256;
  // `count` goes in as the room in `units` and is used afterwards as the number of units
  // converted. A text filling all 256 units is then refused whole by the overload below.
  RAZ_BaseLib::mcGBCodeT<RAZ_BaseLib::mcCode>::UTF8ToUnicode(units, count, utf8,
                                                             static_cast<int>(std::strlen(utf8)));
  static_assert(sizeof(unsigned short) == sizeof(char16_t));
  return addSound(reinterpret_cast<const char16_t*>(units), count);
}

int CVoiceText::addSound(const char16_t* text, int count) {
  // The 256th unit stays free for the terminator: at length 250 a text of 5 units still fits, one
  // of 6 leaves the buffer as it was.
  if (text == nullptr || count <= 0 || m_length + count > kCapacity) return 0;
  for (int i = 0; i < count; ++i) m_buffer[m_length + i] = text[i];
  m_length += count;
  m_buffer[m_length] = 0;
  return 1;
}

int CVoiceText::addPhrase(int index) {
  if (index < 0 || index >= kVoicePhraseCount) return 0;
  return addSound(g_aVoiceStrTable[index]);
}

bool CVoiceText::endsWith(std::u16string_view tail) const {
  return text().size() >= tail.size() && text().substr(text().size() - tail.size()) == tail;
}

namespace {

// The phrases of a Chinese number, in order; the words are the same whether
// they are appended to an announcement or written as text.
struct NumberPhrases {
  // `add` checks no bound. The longest number, 99999999, takes 7 + 1 + 7 = 15 entries.
  int index[24];
  int count = 0;
  void add(int phrase) { index[count++] = phrase; }
};

// Digit d is phrase 152 + d, so 152 to 161 are the digits. kLiang replaces 154 for a 2 that opens
// the number before a thousand or hundred, or stands alone.
constexpr int kLiang = 166, kTen = 162, kHundred = 163, kThousand = 164, kTenThousand = 165;

// `leading` means that something has already been said. From then on a skipped place needs one
// zero and a 2 keeps its plain digit. 205 gives kLiang, hundred, zero, five; 1050 gives one,
// thousand, zero, five, ten; trailing zeros stay silent.
void thousandPhrases(int m, bool leading, NumberPhrases& out) {
  if (m < 0 || m > 9999) return;
  if (m == 0) {
    if (!leading) out.add(152);
    return;
  }
  if (m >= 1000) {
    const int d = m / 1000;
    out.add(d == 2 && !leading ? kLiang : 152 + d);
    out.add(kThousand);
    leading = true;
  }
  const int h = m % 1000;
  if (h >= 100) {
    // Only a group following the ten-thousands can get here with `leading` set and no thousands,
    // as in 10500.
    if (m < 1000 && leading) out.add(152);
    const int d = h / 100;
    out.add(d == 2 && !leading ? kLiang : 152 + d);
    out.add(kHundred);
    leading = true;
  }
  const int t = h % 100;
  if (t > 9) {
    if (h < 100 && leading) out.add(152);
    // 10 to 19 drop their "one" at the start of a number: 12 is ten, two, but 112 is one, hundred,
    // one, ten, two.
    if (!(t <= 19 && !leading)) out.add(152 + t / 10);
    out.add(kTen);
    leading = true;
  }
  const int u = t % 10;
  if (u > 0) {
    if (t < 10 && leading) out.add(152);
    out.add(u == 2 && !leading ? kLiang : 152 + u);
  }
}

void numberPhrases(int n, NumberPhrases& out) {
  if (n < 0 || n > 99999999) return;
  if (n < 10000) {
    thousandPhrases(n, false, out);
    return;
  }
  // Two groups of four digits: 120005 splits into 12 and 5 and gives ten, two, ten thousand, zero,
  // five. The second group passes `leading` as true, so for 20000 it adds nothing.
  thousandPhrases(n / 10000, false, out);
  out.add(kTenThousand);
  thousandPhrases(n % 10000, true, out);
}

// Writes the phrases as zero-terminated UTF-8; a phrase that does not fit
// whole (with the terminator) ends the text. The bytes written.
int writePhrases(const NumberPhrases& phrases, char* out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  int w = 0;
  for (int i = 0; i < phrases.count; ++i) {
    const char* word = g_aVoiceStrTable[phrases.index[i]];
    const int length = static_cast<int>(std::strlen(word));
    // Stops at the first word that does not fit instead of trying shorter ones after it, so the
    // text is a true beginning of the number.
    if (w + length >= capacity) break;
    std::memcpy(out + w, word, static_cast<size_t>(length));
    w += length;
  }
  out[w] = 0;
  return w;
}

}  // namespace

void CVoiceText::playNumber_thousand(int m, bool leading) {
  NumberPhrases phrases;
  thousandPhrases(m, leading, phrases);
  for (int i = 0; i < phrases.count; ++i) addPhrase(phrases.index[i]);
}

void CVoiceText::playNumber(int n) {
  NumberPhrases phrases;
  numberPhrases(n, phrases);
  for (int i = 0; i < phrases.count; ++i) addPhrase(phrases.index[i]);
}

int CVoiceText::digitalToChar(int digit, char* out, int capacity) {
  NumberPhrases phrases;
  // Any other digit leaves the list empty, and `out` becomes an empty string.
  if (digit >= 0 && digit <= 9) phrases.add(152 + digit);
  return writePhrases(phrases, out, capacity);
}

int CVoiceText::thousandToChar(int m, bool leading, char* out, int capacity) {
  NumberPhrases phrases;
  thousandPhrases(m, leading, phrases);
  return writePhrases(phrases, out, capacity);
}

int CVoiceText::numberToChar(int n, char* out, int capacity) {
  NumberPhrases phrases;
  numberPhrases(n, phrases);
  return writePhrases(phrases, out, capacity);
}

void CVoiceText::playFixedNumber(int m) {
  int phrase = -1;
  if (m >= 100 && m <= 150) {
    phrase = 0;  // 一百米
  } else if (m >= 151 && m <= 199) {
    phrase = 1;  // 一百五十米
  } else if (m >= 200 && m <= 999) {
    phrase = m / 100;  // 两百米 ... 九百米
  } else if (m >= 1000 && m <= 4999) {
    // 4499 rounds to 4 and takes phrase 13; 4500 rounds to 5, which has its phrase outside the
    // run, at 205.
    const int km = (m + 500) / 1000;
    phrase = km <= 4 ? 9 + km : 205;  // 一公里 ... 四公里, 五公里
  } else if (m >= 5000 && m <= 5999) {
    phrase = 205;  // 五公里
  } else if (m >= 30000 && m < 130000) {
    phrase = 14 + (m / 10000 - 3);  // 三十公里 ... 一百二十公里
  }
  if (phrase >= 0) addPhrase(phrase);
}

int CVoiceText::estimateDistance(int d) {
  // Above 100 km the metres are cut, not rounded: 100999 gives 100000. The next two steps round to
  // the nearest: 1250 gives 1300, 974 gives 950. Below 200 the value drops to the step beneath, so
  // 199 gives 150 and 99 gives 50.
  if (d > 100000) return d / 1000 * 1000;
  if (d > 1000) return (d + 50) / 100 * 100;
  if (d >= 200) return (d + 25) / 50 * 50;
  if (d >= 150) return 150;
  if (d >= 100) return 100;
  if (d >= 75) return 50;
  return 0;
}

int CVoiceText::playDistance(int grade, int d) {
  const VoiceGradeTable& table = voiceGradeTable(m_grade);
  int v = 0;
  switch (grade) {
    case PlayGrade_RouteReady:
      if (d > 100000) {
        v = d / 1000 * 1000;
      } else if (d > 1000) {
        v = d;
      } else {
        v = estimateDistance(d);
      }
      break;
    // The farStart of grade 2 is 99999999, no distance to say aloud, so midStart (500) is spoken
    // there.
    case PlayGrade_Far: v = m_grade == 2 ? table.midStart : table.farStart; break;
    case PlayGrade_Kilometre: v = 1000; break;
    case PlayGrade_Mid: v = table.midStart; break;
    case PlayGrade_FiveHundred:
      addPhrase(5);  // 五百米
      return 500;
    case PlayGrade_Near: v = table.nearStart; break;
    // Cut to tens: 137 is said as 130, and below 10 nothing is said.
    case PlayGrade_Confirm: v = d / 10 * 10; break;
    default: v = estimateDistance(d); break;
  }
  if (v < 1000) {
    if (v <= 0) return 0;
    playNumber(v);
    addPhrase(169);  // 米
    return v;
  }
  int r = v % 1000;
  // Must come before the tenths are rounded: 950 would otherwise become 1050 and ask for digit 10,
  // which is the phrase for ten. 1960 is said as 2 kilometres.
  if (r >= 950) {
    playNumber((v + 1000) / 1000);
    addPhrase(170);  // 公里
    return (v + 1000) / 1000;
  }
  // Rounds to the nearest tenth: 1260 has r = 260, becomes 360 and is said as 1.3; 1040 has no
  // tenth and is said as 1.
  if (r % 100 >= 50) r += 100;
  if (r >= 100) {
    if (v >= 2000 && v < 3000) {
      playDigit(2);  // 二点...
    } else {
      playNumber(v / 1000);
    }
    addPhrase(167);  // 点
    playDigit(r / 100);
  } else {
    playNumber(v / 1000);
  }
  addPhrase(170);
  // The tenths are spoken but not returned: 1.3 kilometres returns 1.
  return v / 1000;
}

void CVoiceText::playRouteTime(int seconds) {
  if (seconds < 0) seconds = 0;
  // Half a minute is added for rounding, in 64 bits so that the largest int does not overflow.
  const long long s = static_cast<long long>(seconds) + 30;
  const long long h = s / 3600;
  long long hours = h;
  bool said = false;
  // Days start at 25 hours, so a duration of 24 hours is still said in hours.
  if (s >= 90000) {
    playNumber(static_cast<int>(s / 86400));
    addPhrase(176);  // 天
    hours = h % 24;
    said = true;
  }
  if (hours != 0) {
    playNumber(static_cast<int>(hours));
    addPhrase(172);  // 小时
    said = true;
  }
  // Subtracts the total hours `h`, not `hours`, which has lost its whole days by now. 93784
  // seconds become 93814: 1 day, 2 hours and 1563 - 1560 = 3 minutes.
  const long long minutes = s / 60 - 60 * h;
  if (minutes == 0) {
    // Less than half a minute, zero included, is said as one minute; after full hours or days the
    // zero minutes stay silent.
    if (s <= 59) {
      playDigit(1);
      addPhrase(171);  // 分钟
    }
    return;
  }
  playNumber(static_cast<int>(minutes));
  addPhrase(said ? 174 : 171);
}

int CVoiceText::getAssiActionVoiceID(int a, bool rampWording, int out[2]) {
  // Code 4 would fit this run (49 + 4 = 53) but is left to the switch, because it depends on
  // `rampWording`. The result is the number of entries written; at 0 `out` is untouched.
  if ((a >= 1 && a <= 3) || (a >= 5 && a <= 13)) {
    out[0] = 49 + a;
    return 1;
  }
  switch (a) {
    case 4:
      if (rampWording) return 0;
      out[0] = 53;  // 进入匝道
      return 1;
    case 14:
    case 15:
    case 24: out[0] = 63; return 1;  // 沿辅路行驶
    case 16:
    case 17:
    case 25: out[0] = 64; return 1;  // 沿主路行驶
    case 18:
      out[0] = 61;  // 进入右侧道路
      out[1] = 65;  // 沿右转专用道行驶
      return 2;
    case 19: out[0] = 71; return 1;
    case 48: out[0] = 29; return 1;
    case 49: out[0] = 30; return 1;
    case 50: out[0] = 36; return 1;
    case 51: out[0] = 35; return 1;
    default: break;
  }
  if (a >= 32 && a <= 36) {
    out[0] = 34 + a;
    return 1;
  }
  if (a >= 64 && a <= 73) {
    out[0] = 15 + a;
    return 1;
  }
  return 0;
}
