// ".varnolik.uids": where import placed each event it knows by UID, so that an updated copy
// moves or changes its slot instead of adding a second one. A text file, one placement a line
// after a first line "varnolik-uids 1":
//
//     <UID> <SEQUENCE> <DTSTAMP or -> <YYYY-MM-DD> <half-hour 1..22> <64 hex digits: the 32 bytes>
//
// fields separated by one blank; in the UID every byte outside ! .. ~ and every % is written
// %XX. A file that does not read so throughout (another version's header, a stray line) is
// damaged: trusting what is left of it would let updated events land beside their old copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/data_directory.h"
#include "ical/import_events.h"
#include "ical/import_text.h"

namespace varnolik::ical {

inline constexpr const char* UID_STORE_FILE = ".varnolik.uids";

struct UidRecord {
    std::string uid;
    EventVersion version;
    Date date;
    int halfHour = 1;
    std::array<std::uint8_t, SLOT_TEXT_BYTES> text{};
};

struct UidStore {
    bool readable = true;  // false: the file is there but cannot be read, or is damaged
    std::string reason;    // why not, in words that follow the file's name
    std::vector<UidRecord> placements;
};

UidStore readUidStore(const DataDirectory& dir);
// The order of the store's lines: by date, half-hour and UID.
bool storeOrder(const UidRecord& a, const UidRecord& b);
// Its first line, without the line end, and one placement's line, with it.
std::string_view uidStoreHeader();
void formatUidLine(const UidRecord& placement, std::string& line);
std::vector<std::uint8_t> formatUidStore(const std::vector<UidRecord>& placements);
std::vector<std::uint8_t> formatUidStore(std::vector<const UidRecord*> placements);
// The placements, or nothing (and `reason`) when the text is not one this program wrote.
std::optional<std::vector<UidRecord>> parseUidStore(std::string_view text, std::string* reason = nullptr);

}  // namespace varnolik::ical
