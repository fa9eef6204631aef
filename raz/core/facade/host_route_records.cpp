/*
 * Fills and frees the heap-allocated texts of the records given to the host. The setters go
 * through CopyName, which asks CheckUnicode for the usable prefix, caps it to what the record's
 * length field can hold and allocates the copy. The release functions undo this, and both sides
 * keep pointer and length in step: no text means null and 0.
 */
#include "raz/core/facade/host_route_records.hpp"

#include <cstring>

namespace {

// Space and ASCII punctuation fall outside these ranges, so Ring Road is cut to Ring, 4 units.
// Surrogates fall outside too, so the later cut by length cannot split a pair.
bool Accepted(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FBF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// A zero-terminated copy of the accepted prefix (at most `limit` units, so
// the length fits the record's field); null when it is empty.
char16_t* CopyName(const char16_t* text, int n, int limit, int& length) {
  length = CheckUnicode(text, n);
  // With a limit of 255, a text of 300 accepted units keeps 255 and takes a 256-unit buffer.
  // Without the cap, the setter's cast to uint8_t would store 44.
  if (length > limit) length = limit;
  if (length <= 0) {
    length = 0;
    return nullptr;
  }
  char16_t* copy = new char16_t[static_cast<std::size_t>(length) + 1];
  std::memcpy(copy, text, sizeof(char16_t) * static_cast<std::size_t>(length));
  copy[length] = u'\0';
  return copy;
}

}  // namespace

int CheckUnicode(const char16_t* text, int n) {
  if (text == nullptr || n <= 0) return 0;
  // The loop tests the bound before it reads a unit, so a text of n units needs no terminator.
  int i = 0;
  while (i < n && text[i] != u'\0' && Accepted(text[i])) ++i;
  return i;
}

void SetName_GroupSegment(tag_GroupSegment* record, const char16_t* text, int n) {
  if (record == nullptr) return;
  int length = 0;
  record->name = CopyName(text, n, 0xFF, length);
  record->nameLength = static_cast<uint8_t>(length);
}

void SetName_AvoidJamArea(tag_AvoidJamArea* record, const char16_t* text, int n) {
  if (record == nullptr) return;
  int length = 0;
  record->name = CopyName(text, n, 0xFF, length);
  record->nameLength = static_cast<uint8_t>(length);
}

void SetName_ServiceFacilityInfo(tag_ServiceFacilityInfo* record, const char16_t* text, int n) {
  if (record == nullptr) return;
  int length = 0;
  // The limit is n itself, which CheckUnicode never exceeds, so this name is not shortened
  // further.
  record->name = CopyName(text, n, n, length);
  record->nameLength = length;
}

void SetName_RouteIncident(tag_RouteIncident* record, const char16_t* title, int titleLength, const char16_t* text,
                           int textLength) {
  if (record == nullptr) return;
  int length = 0;
  record->title = CopyName(title, titleLength, 0xFF, length);
  // Stored before the next CopyName call, which overwrites length with that of the text.
  record->titleLength = static_cast<uint8_t>(length);
  record->text = CopyName(text, textLength, 0xFF, length);
  record->textLength = static_cast<uint8_t>(length);
}

void SetName_RouteRestrictionInfo(tag_RouteRestrictionInfo* record, const char16_t* title, int titleLength,
                                  const char16_t* text, int textLength) {
  if (record == nullptr) return;
  int length = 0;
  record->title = CopyName(title, titleLength, 0xFFFF, length);
  record->titleLength = static_cast<uint16_t>(length);
  record->text = CopyName(text, textLength, 0xFFFF, length);
  record->textLength = static_cast<uint16_t>(length);
}

void Release_PtrMember_GroupSegment(tag_GroupSegment* record) {
  if (record == nullptr) return;
  // Deleting null does nothing, and the pointer is cleared below, so a second release frees
  // nothing again.
  delete[] record->name;
  record->name = nullptr;
  record->nameLength = 0;
}

void Release_PtrMember_AvoidJamArea(tag_AvoidJamArea* record) {
  if (record == nullptr) return;
  delete[] record->name;
  record->name = nullptr;
  record->nameLength = 0;
}

void Release_PtrMember_ServiceFacilityInfo(tag_ServiceFacilityInfo* record) {
  if (record == nullptr) return;
  delete[] record->name;
  record->name = nullptr;
  record->nameLength = 0;
}

void Release_PtrMember_RouteIncident(tag_RouteIncident* record) {
  if (record == nullptr) return;
  delete[] record->title;
  delete[] record->text;
  record->title = record->text = nullptr;
  record->titleLength = record->textLength = 0;
}

void Release_PtrMember_RouteRestrictionInfo(tag_RouteRestrictionInfo* record) {
  if (record == nullptr) return;
  delete[] record->title;
  delete[] record->text;
  record->title = record->text = nullptr;
  record->titleLength = record->textLength = 0;
}

void ReleaseArr_GroupSegment(tag_GroupSegment* array, int n) {
  if (array == nullptr) return;
  // The records have no destructor to free their names, so n must cover each one that holds a
  // name; deleting the array alone would leak them.
  for (int i = 0; i < n; ++i) Release_PtrMember_GroupSegment(&array[i]);
  delete[] array;
}

void ReleaseArr_RouteIncident(tag_RouteIncident* array, int n) {
  if (array == nullptr) return;
  for (int i = 0; i < n; ++i) Release_PtrMember_RouteIncident(&array[i]);
  delete[] array;
}
