// The appointment printout: the chosen dates in ascending order, paired into blocks of a left
// and a right date, the right one's header and slot texts both starting at column 47. Every
// second block ends its page with a form feed; a lone last block on a page has none.
#include "printing/appointment_printout.h"

#include <algorithm>
#include <cstring>

#include "appointments/day_panel.h"
#include "calendar/dates.h"

namespace varnolik {

namespace {

constexpr const char* LINE_END = "\r\n";
constexpr char FORM_FEED = 12;
constexpr std::size_t RIGHT_COLUMN = 47;
constexpr std::size_t PRINTED_TEXT = 31;  // the slot's 32nd character never reaches the paper

// The next chosen date from `from` on, or 0 when there is none left.
int nextChosenDate(const PrintSelection& selection, int from) {
    for (int d = from; d <= BOOK_DAYS; ++d) {
        if (selection.chosen[d] == 1) return d;
    }
    return 0;
}

std::string dateHeader(const CalendarState& state, int date) {
    const auto& weekday = WEEKDAY_NAMES[dayOfWeek(static_cast<std::int16_t>(date), state.month, state.year)];
    const auto& month = MONTH_NAMES[state.month];
    std::string header(weekday.data(), strnlen(weekday.data(), weekday.size()));
    header.append(month.data(), strnlen(month.data(), month.size()));
    header += ' ';
    header += std::to_string(date);
    header += ',';
    header += std::to_string(state.year);
    return header;
}

void appendSlotText(std::string& out, const AppointmentBook& book, int date, int halfHour) {
    const AppointmentSlot& slot =
        book.slots[slotNumber(static_cast<std::int16_t>(date), static_cast<std::int16_t>(halfHour))];
    for (std::size_t position = 1; position <= PRINTED_TEXT; ++position) {
        out += static_cast<char>(slot.text(position));
    }
}

// right is 0 for a block with the left date alone.
void appendBlock(std::string& out, const CalendarState& state, const AppointmentBook& book, int left,
                 int right) {
    std::string header = "      " + dateHeader(state, left);
    if (right != 0) {
        // With a four-digit year this is 35 less the left weekday, month and date lengths;
        // padding to the column keeps the right header over its texts for a shorter year too.
        header.append(header.size() < RIGHT_COLUMN ? RIGHT_COLUMN - header.size() : 1, ' ');
        header += dateHeader(state, right);
    }
    out += LINE_END;
    out += header;
    out += LINE_END;
    out += LINE_END;
    for (int h = 1; h <= SLOTS_PER_DAY; ++h) {
        out += TIME_LABELS[h];
        out += ' ';
        appendSlotText(out, book, left, h);
        if (right != 0) {
            out += "    ";
            out += TIME_LABELS[h];
            out += ' ';
            appendSlotText(out, book, right, h);
        }
        out += LINE_END;
    }
    out += LINE_END;
    out += LINE_END;
    out += LINE_END;
}

}  // namespace

std::string formatAppointmentPrintout(const CalendarState& state, const AppointmentBook& book,
                                      PrintSelection& selection, PrintoutBlocks* blocks) {
    std::string out;
    int searchFrom = 1;
    int blocksOnPage = 0;
    bool firstBlock = true;
    while (selection.chosenCount > 0) {
        // The count says how many dates are left; should it ever claim more than are flagged,
        // the printout ends with the last flagged date instead of searching past the month.
        int left = nextChosenDate(selection, searchFrom);
        if (left == 0) break;
        int right = selection.chosenCount > 1 ? nextChosenDate(selection, left + 1) : 0;
        if (!firstBlock) out += LINE_END;  // the empty line between consecutive blocks
        firstBlock = false;
        appendBlock(out, state, book, left, right);
        selection.chosenCount = static_cast<std::int16_t>(selection.chosenCount - 2);
        if (++blocksOnPage == 2) {
            out += FORM_FEED;
            blocksOnPage = 0;
        }
        if (blocks != nullptr && blocks->count < static_cast<int>(blocks->end.size())) {
            blocks->end[blocks->count] = out.size();
            blocks->dates += right != 0 ? 2 : 1;
            ++blocks->count;
        }
        searchFrom = (right != 0 ? right : left) + 1;
    }
    return out;
}

std::string printAppointments(const CalendarState& state, const AppointmentBook& book,
                              const PrintSelection& selection, ScreenLayer& screen,
                              const DataDirectory& dir) {
    if (selection.chosenCount <= 0) return {};
    // The printout counts down a copy: the selection stays as it was chosen.
    PrintSelection counted = selection;
    PrintoutBlocks blocks;
    std::string bytes = formatAppointmentPrintout(state, book, counted, &blocks);
    if (bytes.empty()) return {};
    PrinterOutcome outcome = sendToPrinter(dir, bytes, screen);
    return outcome.printed() ? std::string() : appointmentPrintoutFailure(outcome, blocks);
}

std::string appointmentPrintoutFailure(const PrinterOutcome& outcome, const PrintoutBlocks& blocks) {
    if (outcome.kept == 0) return "Not printed: " + outcome.problem;
    // Every byte went out and only the close failed: nothing was cut short.
    if (blocks.count > 0 && outcome.kept >= blocks.end[blocks.count - 1])
        return "Printout sent, but " + outcome.problem;
    int out = 0;
    while (out < blocks.count && blocks.end[out] <= outcome.kept) ++out;
    int done = std::min(2 * out, blocks.dates);
    int total = blocks.dates;
    return "Printout cut short after " + std::to_string(done) + " of " + std::to_string(total) +
           (total == 1 ? " date: " : " dates: ") + outcome.problem;
}

}  // namespace varnolik
