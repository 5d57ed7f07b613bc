// One month's part of an import: its book loaded through the month file's own loader, the
// earlier placements an updated copy replaces taken out where they still hold what was placed,
// then each event put where the placing rule says, or reported with why not.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "appointments/appointment_book.h"
#include "appointments/slot.h"
#include "files/data_directory.h"
#include "ical/import_plan.h"
#include "ical/import_report.h"
#include "ical/import_text.h"
#include "ical/import_versions.h"
#include "ical/uid_ledger.h"

namespace varnolik::ical {

class MonthImport {
public:
    struct Rules {
        bool dryRun = false;
        bool replace = false;  // a slot that holds other text is overwritten
    };

    MonthImport(Rules rules, const DataDirectory& dir, const VersionTable& versions, UidLedger& ledger,
                ImportReport& report)
        : rules_(rules), dir_(dir), versions_(versions), ledger_(ledger), report_(report) {}

    // Loads the month into `book` and places its events; false when there is nothing to write.
    bool place(Month month, const MonthWork& work, AppointmentBook& book);

private:
    using SlotBytes = std::array<std::uint8_t, SLOT_TEXT_BYTES>;

    // Where one event goes in its day, and what it does to the slot there.
    struct Landing {
        int halfHour = 0;
        bool already = false;                // the slot holds the event as it is
        std::optional<SlotBytes> replacing;  // another text that --replace overwrites
        std::optional<SlotBytes> updating;   // the earlier copy's text, in the slot this one takes
    };

    void takeOutEarlier(const std::vector<std::size_t>& removals);
    bool placeOne(const Occurrence& o);
    std::optional<Landing> landingFor(const Occurrence& o, const SlotBytes& bytes);
    void remember(const Occurrence& o, int halfHour, const SlotBytes& bytes);
    void reportPlaced(const Occurrence& o, const Landing& landing, const SlotText& text);
    void reportRemoved();

    Rules rules_;
    const DataDirectory& dir_;
    const VersionTable& versions_;
    UidLedger& ledger_;
    ImportReport& report_;
    AppointmentBook* book_ = nullptr;
    // Slots an updated copy was taken out of in this month, with the text they held.
    std::map<SlotRef, SlotBytes> removed_;
};

}  // namespace varnolik::ical
