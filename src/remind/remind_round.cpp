// A reminder run: read the log, plan, give each reminder, save the log once. A reminder whose
// command failed is not remembered, so the next run (or, when watching, a minute later)
// gives it again.
#include "remind/remind_round.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "appointments/start_column.h"
#include "files/file_io.h"
#include "remind/reminder_command.h"
#include "text/cp437.h"
#include "text/fold.h"
#include "text/record_text.h"

namespace varnolik::remind {

namespace {

// One round flows from the log through the plan to the reminders and back to the log. remindOnce
// reads the log, adds what remembered still holds, and lets planReminders sort the appointments
// into due now, due later or past. Each due one is printed or handed to the command, and is marked
// in the log only after that worked. The log is saved once at the end, and nextRound tells the
// caller when to look again.
constexpr std::time_t HALF_HOUR = 30 * 60;

// tm_year counts from 1900 and tm_mon from 0, so 15 January 1988 is 88, 0 and 15 there.
bool sameDay(const Appointment& appointment, const std::tm& today) {
    return appointment.year == today.tm_year + 1900 && appointment.month == today.tm_mon + 1 &&
           appointment.day == today.tm_mday;
}

std::string headingOf(const Appointment& appointment, std::time_t now, const std::tm& today) {
    std::string heading;
    if (appointment.start < now && !appointment.allDay) heading = "started ";
    // Today is the local day of `now`; a window that runs past midnight gives tomorrow's
    // appointments their date.
    if (!sameDay(appointment, today))
        heading += isoDate(Date{appointment.year, appointment.month, appointment.day}) + " ";
    return heading + startColumn(appointmentStart(appointment.halfHour, shownText(appointment.text)));
}

// The slot's text; the start it begins with is the heading's already ("10:15", not
// "10:15 10:15 Standup"; "All day", not "All day All day Neujahr").
std::string reminderText(const Appointment& appointment) {
    std::span<const std::uint8_t> shown = shownText(appointment.text);
    AppointmentStart start = appointmentStart(appointment.halfHour, shown);
    return cp437TextToUtf8(shown.subspan(std::min(start.textFrom, shown.size())));
}

// An empty value counts as later than every candidate, so repeated calls can only bring the moment
// forward.
void keepEarliest(std::optional<std::time_t>& earliest, std::time_t candidate) {
    if (!earliest || candidate < *earliest) earliest = candidate;
}

}  // namespace

ReminderPlan planReminders(const DataDirectory& dir, std::time_t now, std::chrono::seconds within,
                           const RemindedLog& log) {
    ReminderPlan plan;
    const std::time_t ahead = within.count();
    // Half an hour back, so that at 0:10 on 1 February the file of January is read too and an
    // appointment from 23:45 is still found under way.
    Month first = monthAt(now - HALF_HOUR);
    Month last = monthAt(now + ahead);
    AppointmentsRead read = readAppointments(dir, first, last);
    plan.unreadable = std::move(read.unreadable);

    std::tm today{};
    localtime_r(&now, &today);
    for (const Appointment& appointment : read.appointments) {
        if (wasReminded(log, appointment)) continue;
        // Both ends count: with a window of 900 seconds a start at now + 900 is due, and one at
        // now + 901 sets nextDue to now + 1. A start exactly 1800 seconds ago is over; it is
        // neither due nor waited for.
        bool upcoming = appointment.start >= now && appointment.start <= now + ahead;
        bool underWay = appointment.start < now && now < appointment.start + HALF_HOUR;
        if (upcoming || underWay) {
            plan.due.push_back(
                Reminder{appointment, headingOf(appointment, now, today), reminderText(appointment)});
        } else if (appointment.start > now + ahead) {
            keepEarliest(plan.nextDue, appointment.start - ahead);
        }
    }
    Month after = nextMonth(last);
    // Months after last were not read, so the next look comes no later than when the window
    // reaches the first of them: with 15 minutes and January as last, at 23:45 on 31 January. This
    // also means nextDue is always set.
    keepEarliest(plan.nextDue, localMoment(after.year, after.month, 1, ClockTime{0, 0}) - ahead);
    // Stable, so appointments with the same start keep their date and slot order.
    std::stable_sort(plan.due.begin(), plan.due.end(), [](const Reminder& a, const Reminder& b) {
        return a.appointment.start < b.appointment.start;
    });
    return plan;
}

RoundOutcome remindOnce(const DataDirectory& dir, const RemindSettings& settings, std::time_t now,
                        std::FILE* out, std::FILE* errors, int stopFd, RemindedLog* remembered) {
    RoundOutcome outcome;
    struct stat info {};
    int missing = ::stat(dir.path.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (missing != 0) {
        std::fprintf(errors, "varnolik-cli: cannot read the directory %s: %s\n", dir.path.c_str(),
                     errorText(missing).c_str());
        outcome.status = 1;
        outcome.nextRound = now + RETRY_AFTER;
        return outcome;
    }
    RemindedLogRead logRead = readRemindedLog(dir);
    if (!logRead.ok) {
        // Without it everything would be reminded again; better to say so and wait.
        std::fprintf(errors, "varnolik-cli: cannot read %s: %s\n", REMINDED_FILE, logRead.reason.c_str());
        outcome.status = 1;
        outcome.nextRound = now + RETRY_AFTER;
        return outcome;
    }
    RemindedLog log = std::move(logRead.log);
    bool unsaved = false;
    if (remembered) {
        std::erase_if(remembered->entries,
                      [&](const Appointment& entry) { return entry.start < now - 24 * 3600; });
        for (const Appointment& entry : remembered->entries) {
            if (wasReminded(log, entry) || entry.start < now - 24 * 3600) continue;
            markReminded(log, entry);
            // The log file lacks this entry, as after a failed save, so the save is tried again
            // even if nothing new is due.
            unsaved = true;
        }
    }
    ReminderPlan plan = planReminders(dir, now, settings.within, log);
    outcome.nextRound = plan.nextDue;
    for (const std::string& name : plan.unreadable) {
        std::fprintf(errors, "varnolik-cli: cannot read %s\n", name.c_str());
        outcome.status = 1;
    }

    for (const Reminder& reminder : plan.due) {
        if (settings.dryRun || settings.exec.empty()) {
            std::fprintf(out, "%s %s\n", reminder.heading.c_str(), reminder.text.c_str());
            // Flushed for each line, so a write error shows up here and is counted against this
            // reminder.
            if (std::fflush(out) != 0 || std::ferror(out)) {
                // Not seen, so not given: the next run says it again.
                std::fprintf(errors, "varnolik-cli: cannot write the reminder: %s; not reminded: %s %s\n",
                             errorText(errno).c_str(), reminder.heading.c_str(), reminder.text.c_str());
                // The error flag stays set until cleared and would make the following lines count
                // as failed too.
                std::clearerr(out);
                outcome.status = 1;
                keepEarliest(outcome.nextRound, now + RETRY_AFTER);
                continue;
            }
            if (settings.dryRun) {
                // Said once per watching process, never written down.
                if (remembered) markReminded(*remembered, reminder.appointment);
                continue;
            }
        } else {
            std::vector<std::string> argv = settings.exec;
            std::string when = reminder.heading;
            // The padding of short times goes: "started  8:00" becomes "started 8:00", and " 8:00"
            // becomes "8:00".
            if (std::size_t pad = when.find("  "); pad != std::string::npos) when.erase(pad, 1);
            if (when.starts_with(' ')) when.erase(0, 1);
            argv.push_back(when);
            argv.push_back(reminder.text);
            CommandOutcome ran = runReminderCommand(argv, settings.commandLimit, stopFd);
            if (ran.stopped) {
                outcome.stopped = true;
                // The interrupted reminder stays unmarked; those given before it are still saved
                // below.
                break;
            }
            if (!ran.ok) {
                std::fprintf(errors, "varnolik-cli: %s; not reminded: %s %s\n", ran.problem.c_str(),
                             reminder.heading.c_str(), reminder.text.c_str());
                std::fflush(errors);
                outcome.status = 1;
                keepEarliest(outcome.nextRound, now + RETRY_AFTER);
                continue;
            }
        }
        markReminded(log, reminder.appointment);
        if (remembered) markReminded(*remembered, reminder.appointment);
        unsaved = true;
    }

    if (unsaved && !settings.dryRun) {
        WriteResult saved = saveRemindedLog(dir, log, now);
        if (!saved.ok) {
            std::fprintf(errors, "varnolik-cli: cannot save %s: %s\n", REMINDED_FILE, saved.reason.c_str());
            outcome.status = 1;
            keepEarliest(outcome.nextRound, now + RETRY_AFTER);
        }
    }
    return outcome;
}

}  // namespace varnolik::remind
