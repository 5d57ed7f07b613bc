// What was already reminded: ".varnolik.remind" in the data directory, one line per reminder
// given, "YYYY-MM-DD H:MM SLOT TEXT" (the date, the start, the half-hour 1..22 and the slot's
// text, its trailing blanks left out and every byte outside printable ASCII, and %, written
// %XX). An appointment counts as reminded when its date, half-hour and text match a line, so a
// changed text is reminded again. Lines of appointments that started more than a day ago are
// dropped at each save, and the file is replaced atomically; no lock is taken.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "files/data_directory.h"
#include "remind/appointment_times.h"

namespace varnolik::remind {

inline constexpr const char* REMINDED_FILE = ".varnolik.remind";

struct RemindedLog {
    std::vector<Appointment> entries;
};

bool wasReminded(const RemindedLog& log, const Appointment& appointment);
void markReminded(RemindedLog& log, const Appointment& appointment);

// Lines that cannot be read are left out (and so dropped at the next save).
RemindedLog parseRemindedLog(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> formatRemindedLog(const RemindedLog& log);

struct RemindedLogRead {
    bool ok = true;
    std::string reason;  // why the file that is there could not be read
    RemindedLog log;
};
// A missing file is an empty log.
RemindedLogRead readRemindedLog(const DataDirectory& dir);

// Writes the log with what the file holds meanwhile (another reminder may have run) and
// without the appointments that started more than a day before `now`.
WriteResult saveRemindedLog(const DataDirectory& dir, const RemindedLog& log, std::time_t now);

}  // namespace varnolik::remind
