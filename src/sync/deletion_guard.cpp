// The guard's two questions, one for each side, and the words of its refusal.
#include "sync/deletion_guard.h"

namespace varnolik::sync {

std::optional<std::string> guardRefusal(const SyncPlan& plan, bool monthFilesLeft) {
    // Runs over some months set this to the file count of the whole state, so a loss is weighed
    // against everything held.
    const int held = plan.heldEvents;
    const std::string of = " of the " + std::to_string(held) + " events the last sync found";
    // Doubling the loss avoids a rounded half: of 10 held, losing 5 passes and losing 6 is
    // refused, while with 9 held even losing all 9 passes here.
    auto most = [&](int lost) { return held >= 10 && lost * 2 > held; };
    // Without a month file a single removal is enough to refuse. This side is asked first, so when
    // both would refuse, only its message is returned.
    if (plan.removals > 0 && (!monthFilesLeft || most(plan.removals))) {
        std::string what = !monthFilesLeft ? "the data directory holds no month file now"
                                           : "this sync would remove " + std::to_string(plan.removals) + of +
                                                 " from the vdir";
        return "varnolik-cli: " + what +
               " (month files moved away?); nothing changed: put the month files back, or run with "
               "--force to remove those events from the vdir";
    }
    // An empty vdir refuses even one gone event, whatever the number held.
    if (plan.goneEvents > 0 && (plan.vdirItems == 0 || most(plan.goneEvents))) {
        std::string what = plan.vdirItems == 0
                               ? "the vdir holds no event now"
                               : "this sync would erase the slots of " + std::to_string(plan.goneEvents) +
                                     of + ", gone from the vdir";
        return "varnolik-cli: " + what +
               " (another or an emptied vdir?); nothing changed: check the vdir's path and its syncer, or "
               "run with --force to erase those events' slots";
    }
    return std::nullopt;
}

}  // namespace varnolik::sync
