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
  void playThousand(int m, bool leading);

  char16_t* m_buffer;
  int& m_length;
  int m_grade;
};
