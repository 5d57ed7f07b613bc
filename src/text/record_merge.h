// The merge of records another program changed while we held them, one record at a time against
// the file as we last read or wrote it: a record only theirs changed takes theirs, one only ours
// changed keeps ours, and one both changed differently keeps ours with their text moved to the
// first free record the caller allows, as "Conflict: " and the text, or handed back when there
// is none. The clean takes come first, so that a conflict goes to a record free in the merged
// result, not one the other program has just filled.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/record_text.h"
#include "text/text_record.h"

namespace varnolik {

inline constexpr std::string_view CONFLICT_PREFIX = "Conflict: ";

template <std::size_t Width>
struct RecordConflict {
    int number = 0;                          // the record both changed
    int movedTo = 0;                         // where the other text went; 0 when there was no room
    std::array<std::uint8_t, Width> text{};  // the other program's text, as it was
};

template <std::size_t Width>
bool sameRecord(const TextRecord<Width>& a, const TextRecord<Width>& b) {
    if (a.inUse() != b.inUse()) return false;
    return !a.inUse() || std::equal(a.bytes.begin() + 1, a.bytes.end() - 1, b.bytes.begin() + 1);
}

// A record in use holding "Conflict: " and as much of `text` as fits.
template <std::size_t Width>
void putConflict(TextRecord<Width>& record, const std::array<std::uint8_t, Width>& text) {
    record.blank();
    record.flag() = SLOT_IN_USE;
    std::size_t at = 1;
    for (char c : CONFLICT_PREFIX) record.text(at++) = static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; at <= Width; ++i) record.text(at++) = text[i];
}

// Records 1..N - 1. `firstFree(ours, number)` gives the record a conflict of `number` goes to,
// or 0; it is asked after every clean take and earlier conflict is in `ours`. Gives the
// conflicts in record order.
template <std::size_t Width, std::size_t N, class FirstFree>
std::vector<RecordConflict<Width>> mergeRecords(const std::array<TextRecord<Width>, N>& base,
                                                const std::array<TextRecord<Width>, N>& theirs,
                                                std::array<TextRecord<Width>, N>& ours, FirstFree firstFree) {
    std::vector<RecordConflict<Width>> conflicts;
    for (std::size_t n = 1; n < N; ++n) {
        if (sameRecord(base[n], theirs[n]) || sameRecord(ours[n], theirs[n])) continue;
        if (sameRecord(base[n], ours[n])) {
            ours[n] = theirs[n];
        } else if (theirs[n].inUse()) {
            // Both changed it; a text of theirs is kept elsewhere, a removal of theirs gives way.
            RecordConflict<Width> conflict;
            conflict.number = static_cast<int>(n);
            std::copy_n(theirs[n].bytes.begin() + 1, Width, conflict.text.begin());
            conflicts.push_back(conflict);
        }
    }
    for (RecordConflict<Width>& conflict : conflicts) {
        conflict.movedTo =
            firstFree(static_cast<const std::array<TextRecord<Width>, N>&>(ours), conflict.number);
        if (conflict.movedTo != 0)
            putConflict(ours[static_cast<std::size_t>(conflict.movedTo)], conflict.text);
    }
    return conflicts;
}

// The line for the message row: the first conflict (the first that found no room, if any) as
// "Conflict kept: 10:00 Dentist moved to 4:30": `label(number)` names a record ("10:00"), then
// the other program's text as shown, then where it went, a record's label or `copy` (the
// recovery file) for one that found no room; where no copy could be kept, `lost` says why and
// the line says so. Then how many more there were.
template <std::size_t Width, class Label>
std::string conflictLine(const std::vector<RecordConflict<Width>>& conflicts, Label label,
                         std::string_view copy, std::string_view lost) {
    if (conflicts.empty()) return {};
    // One that went to the copy is the one to name: the others are on the screen.
    RecordConflict<Width> first = conflicts.front();
    for (const RecordConflict<Width>& conflict : conflicts) {
        if (conflict.movedTo == 0) {
            first = conflict;
            break;
        }
    }
    std::span<const std::uint8_t> shown = shownText(std::span<const std::uint8_t>(first.text));
    bool isLost = first.movedTo == 0 && !lost.empty();
    std::string line = isLost ? "Conflict lost: " : "Conflict kept: ";
    line += label(first.number);
    line += ' ';
    line.append(shown.begin(), shown.end());
    if (isLost) {
        line += "; no copy could be kept: ";
        line += lost;
    } else {
        line += " moved to ";
        line += first.movedTo != 0 ? label(first.movedTo) : std::string(copy);
    }
    if (conflicts.size() > 1) {
        line += ", and ";
        line += std::to_string(conflicts.size() - 1);
        line += " more";
    }
    return line;
}

// The conflicts that found no room, as records of the file they came from (a 16-bit
// little-endian number, then the text), at the numbers they had: what a recovery file keeps.
template <std::size_t Width>
std::vector<std::uint8_t> unplacedRecords(const std::vector<RecordConflict<Width>>& conflicts) {
    std::vector<std::uint8_t> bytes;
    for (const RecordConflict<Width>& conflict : conflicts) {
        if (conflict.movedTo != 0) continue;
        bytes.push_back(static_cast<std::uint8_t>(conflict.number & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(conflict.number >> 8));
        bytes.insert(bytes.end(), conflict.text.begin(), conflict.text.end());
    }
    return bytes;
}

}  // namespace varnolik
