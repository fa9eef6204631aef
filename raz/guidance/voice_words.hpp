#pragma once
// The vocabulary of guidance announcements: the phrase table, the stage
// distances by road grade, and the words for numbers, distances, durations
// and the assistant actions, appended to an announcement buffer of at most
// 255 UTF-16 units.

#include <string_view>

// Announcement phrases, index 0 to 352, then a null entry.
extern const char* const g_aVoiceStrTable[354];
inline constexpr int kVoicePhraseCount = 353;

// Copies phrase `index` (UTF-8, no terminator) into `out` and returns its
// byte length; 0 and nothing copied for an index outside the table or a
// phrase not shorter than `capacity`.
int getIndexVoiceText(int index, char* out, int capacity);

// Distances (metres) and times that drive the announcements on one road
// grade: 0 motorway, 1 city expressway, 2 other roads.
struct VoiceGradeTable {
  int farStart, midStart, nearStart, window;
  int forkThreshold, confirmBound, longRoad;
  int idleFarAway, idleRepeatDistance, idleRepeatSeconds;
  int afterPassReach, thenBound, parallelBound;
  int trafficClose, trafficOpenMargin;
};
const VoiceGradeTable& voiceGradeTable(int roadGrade);

// Announcement grades: which announcement a sentence belongs to.
enum PlayGrade : int {
  PlayGrade_General = 0,
  PlayGrade_RouteReady = 1,
  PlayGrade_StartSummary = 2,
  PlayGrade_Continue = 3,
  PlayGrade_Far = 4,
  PlayGrade_Kilometre = 5,
  PlayGrade_Mid = 6,
  PlayGrade_FiveHundred = 7,
  PlayGrade_Near = 8,
  PlayGrade_Confirm = 9,
};

// Appends words to an announcement buffer of 256 units (text at most 255).
// Every append is whole or not at all.
class CVoiceText {
 public:
  static constexpr int kCapacity = 255;

  CVoiceText(char16_t* buffer, int& length, int roadGrade) : m_buffer(buffer), m_length(length), m_grade(roadGrade) {}

  // 1 when appended, 0 when it would not fit (buffer unchanged) or is empty.
  int addSound(const char* utf8);
  int addSound(const char16_t* text, int count);
  int addSound(std::u16string_view text) { return addSound(text.data(), static_cast<int>(text.size())); }
  int addPhrase(int index);
  void playDigit(int digit) { addPhrase(152 + digit); }

  // Chinese numbers 0 to 99999999; larger and negative numbers say nothing.
  void playNumber(int n);
  // The distance words of announcement grade `grade`; returns the number
  // said (kilometres or metres), 0 when nothing was said.
  int playDistance(int grade, int metres);
  // A duration in seconds, rounded to the minute.
  void playRouteTime(int seconds);
  // One fixed distance phrase: 100-150 m "一百米", 151-199 m "一百五十米",
  // whole hundreds to 999 m, 1-4 km to the nearest kilometre (4500 m and up
  // "五公里"), 5000-5999 m "五公里", 30-120 km in whole tens of kilometres;
  // nothing for other distances. No announcement uses it.
  void playFixedNumber(int metres);

  // The number words as zero-terminated UTF-8 text instead of appended
  // phrases: one digit (0-9), a group of four digits (0-9999; `leading` as
  // inside a larger number: no "两", a zero group says nothing) and a whole
  // number (0-99999999). A word that does not fit whole with the terminator
  // ends the text; the bytes written (without the terminator).
  static int digitalToChar(int digit, char* out, int capacity);
  static int thousandToChar(int m, bool leading, char* out, int capacity);
  static int numberToChar(int n, char* out, int capacity);

  // Distances as they are spoken: kilometres above 100 km, 100 m steps above
  // 1 km, 50 m steps from 200 m, then 150, 100, 50 and 0.
  static int estimateDistance(int metres);
  // Phrases of an assistant action (at most 2 into `out`); the ramp code 4
  // gives none when the segment has its own ramp wording.
  static int getAssiActionVoiceID(int assistant, bool rampWording, int out[2]);

  int length() const { return m_length; }
  std::u16string_view text() const { return {m_buffer, static_cast<size_t>(m_length)}; }
  bool endsWith(std::u16string_view tail) const;
  bool endsWithComma() const { return endsWith(u"，") || endsWith(u","); }
  void clear() {
    m_length = 0;
    m_buffer[0] = 0;
  }

 private:
  void playNumber_thousand(int m, bool leading);

  char16_t* m_buffer;
  int& m_length;
  int m_grade;
};
