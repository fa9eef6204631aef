#pragma once
// What walking guidance says: the phrase table, the reading of numbers and
// distances in Chinese, segment icons and speed limits.

#include <string>

namespace vudo {

constexpr int kVoicePhraseCount = 238;
extern const char* const g_aVoiceStrTable[kVoicePhraseCount];

// The walking row of the distance tables (metres).
constexpr int kFarDistance = 99999;
constexpr int kMiddleDistance = 100;
constexpr int kNearDistance = 50;
constexpr int kWindowTolerance = 5;
constexpr int kRealDistance = 20;

// "" outside the table.
const char* VoicePhrase(int index);
// Spoken and shown distances: hundreds above 1 km, tens (or fives below
// 100 m) otherwise.
int RoundDistance(int metres);
// 0 to 99,999,999; "" otherwise.
std::string ReadNumber(long long n);
// Grades 4, 5, 6 read the far, middle or near distance instead; grades 1
// and 3 round only up to 1 km, the others always.
std::string ReadDistance(int metres, int grade);
int SegmentIcon(int mainAction, int assistantAction);
// By form of way 1 or another and road class 0-7; -1 otherwise.
int SpeedLimit(int formWay, int roadClass);

}  // namespace vudo
