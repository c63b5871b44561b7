/*
 * Keeps one table pairing each message type with its wire name and its case name. All three
 * lookups scan that table of nine entries in order.
 */
#include "src/http/model/OrvMessageType.h"

#include <array>

namespace tzsdk {
namespace {

struct Names {
  OrvMessageType type;
  std::string_view wire;
  std::string_view caseName;
};

// Wire and case names differ only for heartBeat, rtcOpenInfo, firstFrame and lastFrame; break_
// appears as "break" in both columns.
constexpr std::array<Names, 9> kNames{{
    {OrvMessageType::stop, "stop", "stop"},
    {OrvMessageType::ask, "ask", "ask"},
    {OrvMessageType::answer, "answer", "answer"},
    {OrvMessageType::heartBeat, "heartbeat", "heartBeat"},
    {OrvMessageType::break_, "break", "break"},
    {OrvMessageType::rtc_open, "rtc_open", "rtc_open"},
    {OrvMessageType::rtcOpenInfo, "rtc_open_info", "rtcOpenInfo"},
    {OrvMessageType::firstFrame, "first_frame", "firstFrame"},
    {OrvMessageType::lastFrame, "last_frame", "lastFrame"},
}};

const Names& namesOf(OrvMessageType type) {
  for (const auto& names : kNames) {
    if (names.type == type) return names;
  }
  return kNames[0];  // unreachable for a declared case
}

}  // namespace

std::string_view rawValue(OrvMessageType type) { return namesOf(type).wire; }

std::string_view caseName(OrvMessageType type) { return namesOf(type).caseName; }

// Matching is exact, so "heartBeat" or "Heartbeat" yields no case, and only "heartbeat" does.
std::optional<OrvMessageType> OrvMessageTypeFromRawValue(std::string_view text) {
  for (const auto& names : kNames) {
    if (names.wire == text) return names.type;
  }
  return std::nullopt;
}

}  // namespace tzsdk
