// The vdir's event files as sync changes them: only the SUMMARY of the vdir's own event (its
// SEQUENCE and stamps with it), the UID of a copy kept apart, and the whole file of an event
// the calendar typed. Each takes and gives a file's iCalendar text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ical/uid.h"

namespace varnolik::ical {

// The file with the SUMMARY of the event `uid` (not of its overrides) changed; its times,
// length, place, people and alarms stay as they are. A SUMMARY that a slot could not hold whole
// after `prefix` (too long, or with characters code page 437 lacks) is kept at the end of the
// DESCRIPTION as "Before: " and the old SUMMARY, which `before` then gets. Throws when the text
// cannot be read.
std::string withSummary(std::string_view bytes, std::string_view uid, std::string_view summary,
                        std::string_view prefix = {}, std::string* before = nullptr);
// The file with the occurrence of the series `uid` that starts at `instant` (seconds since the
// epoch, as the occurrence's recurrence id gives it) given the SUMMARY, as an override: a
// RECURRENCE-ID component of its own beside the series, as a phone writes one, or the override
// already there changed. Nothing when the series has no such occurrence. Throws when the text
// cannot be read.
std::optional<std::string> withOverride(std::string_view bytes, std::string_view uid, long long instant,
                                        std::string_view summary);
// The file with every event given the UID. Throws when the text cannot be read.
std::string withUid(std::string_view bytes, std::string_view uid);
// The file with the event `uid` at the start, length and SUMMARY the slot's shown text gives, as
// slotEventFile writes them; its place, notes and alarms stay. The whole file as slotEventFile
// writes it when the file holds no such event or lacks the zone the new start is in. Throws when
// the text cannot be read.
std::string withSlotTimes(std::string_view bytes, const SlotRef& slot, const std::string& uid,
                          std::span<const std::uint8_t> shown);
// A whole calendar file holding the event of the slot whose shown text (code page 437) is
// `shown`, in the local zone.
std::string slotEventFile(const SlotRef& slot, const std::string& uid, std::span<const std::uint8_t> shown);

}  // namespace varnolik::ical
