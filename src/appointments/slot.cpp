// Slots as values and the reading of an appointment's start. The day panel's labels run 8:00 to
// 12:30 and then 1:00 to 6:30 for the afternoon, so a text that begins "2:15" in an afternoon
// slot means 14:15; one that begins "19:30" can only be a 24-hour time.
#include "appointments/slot.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace varnolik {

namespace {

constexpr std::string_view ALL_DAY = "All day";

bool digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

// "H:MM" or "HH:MM" at the start, then a blank or the end; the hour as written and its length.
std::optional<std::pair<ClockTime, std::size_t>> leadingTime(std::span<const std::uint8_t> text) {
    // Counting goes on to a third digit so that "123:00" is refused as a whole.
    std::size_t hourDigits = 0;
    while (hourDigits < text.size() && hourDigits < 3 && digit(text[hourDigits])) ++hourDigits;
    if (hourDigits < 1 || hourDigits > 2) return std::nullopt;
    std::size_t at = hourDigits;
    // The length is tested first, which keeps the three reads after it inside the text.
    if (at + 3 > text.size() || text[at] != ':' || !digit(text[at + 1]) || !digit(text[at + 2]))
        return std::nullopt;
    std::size_t end = at + 3;
    // Without this "2:150" would pass as 2:15.
    if (end < text.size() && text[end] != ' ') return std::nullopt;
    int hour = 0;
    for (std::size_t i = 0; i < hourDigits; ++i) hour = hour * 10 + (text[i] - '0');
    int minute = (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
    if (hour > 23 || minute > 59) return std::nullopt;
    return std::pair{ClockTime{hour, minute}, end};
}

}  // namespace

// The hour stays as written: "2:15" gives 2:15 here even for an afternoon slot, since only
// appointmentStart knows the slot.
std::optional<ClockTime> exactTimeAtStart(std::span<const std::uint8_t> text) {
    if (auto found = leadingTime(text)) return found->first;
    return std::nullopt;
}

namespace {

// Skips the one blank after a time or "All day". At the end of the text it stays put, so textFrom
// never exceeds the text's size.
std::size_t afterBlank(std::span<const std::uint8_t> text, std::size_t at) {
    return at < text.size() ? at + 1 : at;
}

}  // namespace

const std::array<const char*, 23> TIME_LABELS{"",      " 8:00", " 8:30", " 9:00", " 9:30", "10:00",
                                              "10:30", "11:00", "11:30", "12:00", "12:30", " 1:00",
                                              " 1:30", " 2:00", " 2:30", " 3:00", " 3:30", " 4:00",
                                              " 4:30", " 5:00", " 5:30", " 6:00", " 6:30"};

// Half-hour 22 gives 480 + 21 * 30 = 1110 minutes, 18:30. The number is not checked.
ClockTime halfHourStart(int halfHour) {
    int minutes = 8 * 60 + (halfHour - 1) * 30;
    return ClockTime{minutes / 60, minutes % 60};
}

std::string clockText(ClockTime time) {
    std::string text = std::to_string(time.hour) + ':';
    // Two separate digits keep the leading zero of 8:05.
    text += static_cast<char>('0' + time.minute / 10);
    text += static_cast<char>('0' + time.minute % 10);
    return text;
}

std::string clockText24(ClockTime time) {
    std::string text = clockText(time);
    if (time.hour < 10) text.insert(text.begin(), '0');
    return text;
}

// The whole day is tried first, then a written time, then the slot's own start. The match on "All
// day" is exact in case, and the blank after it is required so that "All days" stays ordinary
// text.
AppointmentStart appointmentStart(int halfHour, std::span<const std::uint8_t> shown) {
    ClockTime slotStart = halfHourStart(halfHour);
    if (shown.size() >= ALL_DAY.size() && std::equal(ALL_DAY.begin(), ALL_DAY.end(), shown.begin()) &&
        (shown.size() == ALL_DAY.size() || shown[ALL_DAY.size()] == ' '))
        return AppointmentStart{StartKind::AllDay, ClockTime{}, afterBlank(shown, ALL_DAY.size())};
    std::optional<std::pair<ClockTime, std::size_t>> written = leadingTime(shown);
    if (!written) return AppointmentStart{StartKind::HalfHour, slotStart, 0};
    ClockTime time = written->first;
    // Read as a label: 1:00 to 6:59 are the afternoon's.
    ClockTime asLabel = time.hour >= 1 && time.hour <= 6 ? ClockTime{time.hour + 12, time.minute} : time;
    // The afternoon reading counts only inside the slot's own 30 minutes. "2:15" in half-hour 13
    // becomes 14:15, 855 - 840 = 15, and is taken. In the 8:00 slot the offset is 375, so it stays
    // 2:15 at night. "10:15" reads the same either way.
    int offset = minutesOf(asLabel) - minutesOf(slotStart);
    if (offset >= 0 && offset < 30) time = asLabel;
    return AppointmentStart{StartKind::ExactTime, time, afterBlank(shown, written->second)};
}

// Neither number is checked: the caller keeps the day within the book and the half-hour in 1..22.
const AppointmentSlot& slotAt(const AppointmentBook& book, int day, int halfHour) {
    return book.slots[static_cast<std::size_t>(
        slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(halfHour)))];
}

void putSlot(AppointmentBook& book, int day, int halfHour, std::span<const std::uint8_t> text) {
    AppointmentSlot& slot = book.slots[static_cast<std::size_t>(
        slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(halfHour)))];
    // Blanked before the copy, so a shorter text leaves no tail of the old one. For the same
    // reason `text` must not be a view of this very slot.
    slot.blank();
    slot.flag() = SLOT_IN_USE;
    // Slot text positions count from 1, the span from 0. Whatever exceeds the slot's width is cut
    // off.
    for (std::size_t i = 0; i < text.size() && i < SLOT_TEXT_WIDTH; ++i) slot.text(i + 1) = text[i];
    book.dayHasAppointments[static_cast<std::size_t>(day)] = 1;
}

void eraseSlot(AppointmentBook& book, int day, int halfHour) {
    book.slots[static_cast<std::size_t>(
                   slotNumber(static_cast<std::int16_t>(day), static_cast<std::int16_t>(halfHour)))]
        .blank();
    // Looked up after the slot is blanked, so the erased one no longer counts and the day's last
    // appointment clears the flag.
    bool any = false;
    for (int h = 1; h <= SLOTS_PER_DAY; ++h) any = any || slotAt(book, day, h).inUse();
    book.dayHasAppointments[static_cast<std::size_t>(day)] = any ? 1 : 0;
}

}  // namespace varnolik
