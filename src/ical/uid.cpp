// The directory id and slot UIDs. .varnolik.id is written to a temporary name and then linked
// to its own, which fails when another program got there first; the loser reads the winner's id.
#include "ical/uid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "appointments/placement.h"
#include "files/descriptor.h"
#include "files/file_io.h"

namespace varnolik::ical {

namespace {

// Gives a data directory a lasting id and turns calendar slots into UIDs and back. directoryId
// returns the stored id, or makes a random one, writes it to a temporary file and links that into
// place. pathDirectoryId instead derives an id from the path when the directory is not writable.
// Either id can go to slotUid, and parseSlotUid finds the slot again only when given the same id.
constexpr std::size_t ID_HEX_DIGITS = 32;

bool safeCharacter(char c) {
    // Spelled out as ASCII ranges so that the answer does not change with the locale, as isalnum's
    // could.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '+';
}

std::string freshId() {
    unsigned char random[ID_HEX_DIGITS / 2];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until all 16 are filled.
    while (filled < sizeof random) {
        ssize_t got = ::getrandom(random + filled, sizeof random - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot make an id for this directory: ") +
                                     errorText(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char byte : random) {
        // High half first, so a byte of 0x0f gives "0f" and 16 bytes give 32 digits.
        id += digits[byte >> 4];
        id += digits[byte & 15];
    }
    return id;
}

std::runtime_error idFailure(const DataDirectory& dir, const std::string& reason) {
    return std::runtime_error("cannot use " + (dir.path / DIRECTORY_ID_FILE).string() + ": " + reason);
}

mode_t currentUmask() {
    // The mask can only be read by setting it, so it is put to 0 for a moment and then restored.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Reads exactly count digits, without sign or blanks. On a non-digit, value holds whatever was
// read so far, so callers must use it only after true.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool isSafeUid(std::string_view uid) {
    if (uid.empty()) return false;
    for (char c : uid)
        if (!safeCharacter(c)) return false;
    return true;
}

std::optional<std::string> readDirectoryId(const DataDirectory& dir) {
    // Only ENOENT counts as missing. Any other failure goes on to the read, so an unreachable id
    // is not taken for an absent one.
    if (::access((dir.path / DIRECTORY_ID_FILE).c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
    FileContents contents = readWholeFile(dir, DIRECTORY_ID_FILE);
    if (!contents.readable) throw idFailure(dir, "it cannot be read");
    std::string id(contents.bytes.begin(), contents.bytes.end());
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    // An id someone chose by hand is kept as long as it is safe in a UID.
    if (!isSafeUid(id) || id.size() > 64) throw idFailure(dir, "it does not hold an id");
    return id;
}

std::string directoryId(const DataDirectory& dir) {
    if (std::optional<std::string> id = readDirectoryId(dir)) return *id;

    std::string line = freshId() + "\n";
    // In the same directory because a hard link cannot cross file systems; mkostemp fills in the
    // X's in place.
    std::string temporary = (dir.path / ".varnolik.id.XXXXXX").string();
    OwnedFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) throw idFailure(dir, errorText(errno));
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    int error = 0;
    // mkostemp creates the file with mode 0600, and fchmod does not apply the umask, so it is
    // taken off by hand: with umask 027, 0644 becomes 0640. The sync comes before the link, so the
    // final name is not given to data still unwritten.
    if (::fchmod(fd.get(), 0644 & ~currentUmask()) != 0 || !writeAll(fd.get(), bytes) ||
        ::fsync(fd.get()) != 0)
        error = errno;
    // The descriptor is closed even after a failure, but the first error is the one reported.
    if (int closed = fd.close(); error == 0) error = closed;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw idFailure(dir, errorText(error));
    }
    if (::link(temporary.c_str(), (dir.path / DIRECTORY_ID_FILE).c_str()) != 0) {
        // Saved at once, since the unlink below may overwrite errno.
        error = errno;
        ::unlink(temporary.c_str());
        if (error != EEXIST) throw idFailure(dir, errorText(error));
        if (std::optional<std::string> theirs = readDirectoryId(dir)) return *theirs;
        throw idFailure(dir, "it vanished while it was made");
    }
    ::unlink(temporary.c_str());
    // The id is made again, and every UID with it, should this not reach the disk; there is no
    // better answer to a directory that cannot be synced than going on.
    static_cast<void>(syncDirectory(dir.path));
    // Without its line feed the id equals what readDirectoryId will return on later runs.
    line.pop_back();
    return line;
}

std::optional<PathId> pathDirectoryId(const DataDirectory& dir) {
    if (readDirectoryId(dir)) return std::nullopt;
    if (::access(dir.path.c_str(), W_OK) == 0) return std::nullopt;
    PathId made;
    made.reason = errorText(errno);
    std::error_code ignored;
    std::filesystem::path where =
        std::filesystem::weakly_canonical(std::filesystem::absolute(dir.path), ignored);
    if (where.empty()) where = dir.path;
    // Two 64-bit FNV-1a hashes of the path, from two offsets: 32 hex digits, as a made id has.
    const std::string text = where.string();
    char digits[33];
    std::uint64_t halves[2] = {14695981039346656037ull, 0x6C62272E07BB0142ull};
    for (std::uint64_t& h : halves) {
        // Unsigned, so that a byte above 127 is not sign-extended into the upper bits of the hash.
        for (unsigned char c : text) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
    // Zero-padded to 16 digits each, so the id is 32 long even when a hash starts with zeros; the
    // 33rd char is the terminator.
    std::snprintf(digits, sizeof digits, "%016llx%016llx", static_cast<unsigned long long>(halves[0]),
                  static_cast<unsigned long long>(halves[1]));
    made.id = digits;
    return made;
}

std::string slotUid(std::string_view directoryId, const SlotRef& slot) {
    ClockTime start = halfHourStart(slot.halfHour);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d", slot.date.year, slot.date.month,
                  slot.date.day, start.hour, start.minute);
    return "varnolik-" + std::string(directoryId) + "-" + stamp;
}

std::optional<SlotRef> parseSlotUid(std::string_view uid, std::string_view directoryId) {
    std::string prefix = "varnolik-" + std::string(directoryId) + "-";
    // The stamp is 13 characters: 8 of date, the T and 4 of time. Checking the whole length first
    // makes the fixed offsets below valid, stamp[8] included.
    if (uid.size() != prefix.size() + 13 || uid.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view stamp = uid.substr(prefix.size());
    SlotRef slot;
    Date& date = slot.date;
    int hour = 0;
    int minute = 0;
    if (!digitsAt(stamp, 0, 4, date.year) || !digitsAt(stamp, 4, 2, date.month) ||
        !digitsAt(stamp, 6, 2, date.day) || stamp[8] != 'T' || !digitsAt(stamp, 9, 2, hour) ||
        !digitsAt(stamp, 11, 2, minute))
        return std::nullopt;
    if (date.year < FIRST_DATE.year || date.year > LAST_DATE.year || date.month < 1 || date.month > 12 ||
        date.day < 1 || date.day > 31 || (minute != 0 && minute != 30))
        return std::nullopt;
    int halfHour = ownHalfHour(EventStart{date, false, ClockTime{hour, minute}});
    // 0 means that the time has no half-hour slot of its own.
    if (halfHour == 0) return std::nullopt;
    slot.halfHour = halfHour;
    return slot;
}

}  // namespace varnolik::ical
