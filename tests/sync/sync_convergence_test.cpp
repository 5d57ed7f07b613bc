// Random changes on both sides, round after round: texts typed, changed and erased in the month
// files, events added, renamed and deleted in the vdir, and conflicts vdirsyncer settled (an
// event keeping the calendar's text with another text beside it). After each sync both sides
// hold every text the rounds left, and a second sync finds nothing to change. A second run of
// rounds moves events too, on either side, and moves an event on the phone while the calendar
// gives it new words. One half-hour filled on both sides in one round is left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "sync_fixture.h"

namespace varnolik::sync::testing {
namespace {

namespace fs = std::filesystem;

class Rounds {
public:
    explicit Rounds(unsigned seed, bool moves = false) : random_(seed), moves_(moves) {}

    // One round of changes on both sides, none of them touching a slot another one touched.
    void change(const SyncDirs& dirs) {
        std::set<SlotRef> touched;
        const VdirEvents vdir = dirs.events();
        settled_ = false;
        int changes = pick(1, 4);
        for (int i = 0; i < changes; ++i) {
            bool inCalendar = pick(0, 1) == 0;
            int what = pick(0, moves_ ? 5 : 3);
            if (what >= 4) {
                move(dirs, inCalendar, what == 5, touched, vdir);
                continue;
            }
            if (what == 3) {
                settle(dirs, touched, vdir);
                continue;
            }
            if (what == 0 || expected_.empty()) {
                add(dirs, inCalendar, touched);
            } else {
                SlotRef at = any(touched);
                if (at.halfHour == 0) continue;
                touched.insert(at);
                if (what == 1) {
                    rename(dirs, inCalendar, at, vdir);
                } else {
                    erase(dirs, inCalendar, at, vdir);
                }
            }
        }
    }

    const Slots& expected() const { return expected_; }
    // Whether the round settled a conflict: the sync then reports the copy it makes.
    bool settled() const { return settled_; }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string freshText() { return "Text " + std::to_string(++texts_); }

    void add(const SyncDirs& dirs, bool inCalendar, std::set<SlotRef>& touched) {
        SlotRef at = slot(pick(1, 5), pick(1, 22));
        if (expected_.count(at) || touched.count(at)) return;
        touched.insert(at);
        std::string text = freshText();
        expected_[at] = text;
        if (inCalendar) {
            dirs.setSlot(at, text);
        } else {
            std::string uid = "phone-" + std::to_string(texts_);
            dirs.putEvent(uid + ".ics", uid, at, text);
        }
    }

    // A slot with a text, untouched this round; halfHour 0 when there is none.
    SlotRef any(const std::set<SlotRef>& touched) {
        std::vector<SlotRef> free;
        for (const auto& [at, text] : expected_) {
            if (!touched.count(at)) free.push_back(at);
        }
        if (free.empty()) return {};
        return free[static_cast<std::size_t>(pick(0, static_cast<int>(free.size()) - 1))];
    }

    void rename(const SyncDirs& dirs, bool inCalendar, const SlotRef& at, const VdirEvents& vdir) {
        std::string text = freshText();
        expected_[at] = text;
        if (inCalendar) {
            dirs.setSlot(at, text);
        } else {
            const std::string& file = vdir.files.at(at);
            dirs.putEvent(file, fs::path(file).stem().string(), at, text);
        }
    }

    // vdirsyncer settled a conflict of the event at `at`: its text stays, and another text at a
    // free half-hour of its own is kept beside it, for the sync's "Conflict: " copy there.
    void settle(const SyncDirs& dirs, std::set<SlotRef>& touched, const VdirEvents& vdir) {
        SlotRef at = any(touched);
        SlotRef to = slot(pick(1, 5), pick(1, 22));
        if (at.halfHour == 0 || expected_.count(to) || touched.count(to)) return;
        touched.insert(at);
        touched.insert(to);
        std::string other = "Other " + std::to_string(++texts_);
        ClockTime start = halfHourStart(to.halfHour);
        char when[32];
        std::snprintf(when, sizeof when, "19880%d%02dT%02d%02d00", to.date.month, to.date.day, start.hour,
                      start.minute);
        const std::string& file = vdir.files.at(at);
        dirs.putEvent(file, fs::path(file).stem().string(), at, expected_.at(at),
                      "X-VARNOLIK-OTHER:SUMMARY:" + other + "\\nDTSTART:" + when + "\\nDURATION:PT30M\r\n");
        expected_[to] = "Conflict: " + other;
        settled_ = true;
    }

    // The event at a slot moves to a free one. `newWords`: the phone moves it, and the calendar
    // gives it new words in its old slot; the event moves with the calendar's words.
    void move(const SyncDirs& dirs, bool inCalendar, bool newWords, std::set<SlotRef>& touched,
              const VdirEvents& vdir) {
        SlotRef at = any(touched);
        SlotRef to = slot(pick(1, 5), pick(1, 22));
        if (at.halfHour == 0 || expected_.count(to) || touched.count(to)) return;
        touched.insert(at);
        touched.insert(to);
        std::string text = expected_.at(at);
        expected_.erase(at);
        if (newWords) {
            const std::string& file = vdir.files.at(at);
            dirs.putEvent(file, fs::path(file).stem().string(), to, text);
            text = freshText();
            dirs.setSlot(at, text);
        } else if (inCalendar) {
            dirs.setSlot(at, "");
            dirs.setSlot(to, text);
        } else {
            const std::string& file = vdir.files.at(at);
            dirs.putEvent(file, fs::path(file).stem().string(), to, text);
        }
        expected_[to] = text;
    }

    void erase(const SyncDirs& dirs, bool inCalendar, const SlotRef& at, const VdirEvents& vdir) {
        expected_.erase(at);
        if (inCalendar) {
            dirs.setSlot(at, "");
        } else {
            fs::remove(dirs.vdir() / vdir.files.at(at));
        }
    }

    std::mt19937 random_;
    bool moves_;
    Slots expected_;
    int texts_ = 0;
    bool settled_ = false;
};

void expectEachRoundSettles(Rounds& rounds, int count) {
    SyncDirs dirs;
    for (int round = 1; round <= count; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        rounds.change(dirs);
        SyncOutcome first = dirs.sync(false, /*force=*/true);
        ASSERT_EQ(first.status, rounds.settled() ? SyncStatus::Partial : SyncStatus::Done)
            << first.lines.back();
        const Slots calendar = dirs.calendar();
        const VdirEvents vdir = dirs.events();
        ASSERT_EQ(calendar, rounds.expected());
        ASSERT_EQ(vdir.summaries, rounds.expected());

        SyncOutcome second = dirs.sync(false, true);
        ASSERT_EQ(second.lines, std::vector<std::string>{"synced: nothing to change"});
        ASSERT_EQ(dirs.calendar(), calendar);
        ASSERT_EQ(dirs.events().files, vdir.files);
    }
}

TEST(SyncConvergence, RandomChangesOnBothSidesComeToOneFixedPointWithNoTextLost) {
    Rounds rounds(20260101);
    expectEachRoundSettles(rounds, 300);
}

TEST(SyncConvergence, RandomMovesOnBothSidesComeToOneFixedPointWithNoTextLost) {
    Rounds rounds(20270101, /*moves=*/true);
    expectEachRoundSettles(rounds, 200);
}

}  // namespace
}  // namespace varnolik::sync::testing
