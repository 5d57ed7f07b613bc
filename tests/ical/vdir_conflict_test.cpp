// A conflict vdirsyncer found, settled: one event for both sides with the vdir's SUMMARY and
// times and everything else the server's, the server's SUMMARY and times kept beside them, and
// the copy the next sync makes of them.
#include "ical/vdir_conflict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ical/import_events.h"
#include "import_fixture.h"

namespace varnolik::ical {
namespace {

// Joins folded content lines by dropping each CRLF and the blank after it, then drops every other
// CR, so lines end in a bare LF. "SUMM\r\n ARY:A\r\n" becomes "SUMMARY:A\n". A fold made with a
// tab is not joined.
std::string unfolded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\r\n ") == 0) {
            // Two here and one from the loop's ++i step over the three characters of the fold.
            i += 2;
            continue;
        }
        if (text[i] != '\r') out += text[i];
    }
    return out;
}

// Whether the text holds the content line, whole.
bool holds(const std::string& text, const std::string& line) {
    // The leading newline lets the first line match too. With a newline on both sides of the
    // sought line, "SUMMARY:Standup" is not found in "SUMMARY:Standup late", nor inside the value
    // of a property that keeps another version.
    std::string lines = "\n";
    lines += unfolded(text);
    std::string sought = "\n";
    sought += line;
    sought += "\n";
    return lines.find(sought) != std::string::npos;
}

// Counts in the raw text, folds included, and anywhere in a line. That suits names that stand at
// the start of a line; a longer text could be split by a fold and missed.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The vdir's side, always passed first. It gives its length as a DURATION where the server's has a
// DTEND, so a merge has to exchange one property for the other.
const std::string OURS = calendar(event(
    "UID:ev-1\nDTSTAMP:20270101T000000Z\nDTSTART:20270105T090000Z\nDURATION:PT30M\nSUMMARY:Dentist moved\n"));
// The server's side of the same UID, an hour later. LOCATION and the alarm exist only here, which
// shows whether the rest of the server's event survives. The comma in SUMMARY is escaped, as
// iCalendar text requires.
const std::string THEIRS = calendar(
    event("UID:ev-1\nDTSTAMP:20270101T010000Z\nDTSTART:20270105T100000Z\nDTEND:20270105T110000Z\n"
          "SUMMARY:Dentist\\, Dr. Who\nLOCATION:Main St\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\n"
          "DESCRIPTION:Dentist\nEND:VALARM\n"));

TEST(ResolveVersions, TheVdirsTextAndTimesWithTheServersRestAndItsTextKept) {
    Resolved resolved = resolveVersions(OURS, THEIRS);
    ASSERT_EQ(resolved.outcome, Resolved::Outcome::Merged) << resolved.reason;
    // One event had a differing SUMMARY and times, so one version is kept.
    EXPECT_EQ(resolved.kept, 1);
    const std::string& text = resolved.text;
    EXPECT_TRUE(holds(text, "SUMMARY:Dentist moved")) << text;
    EXPECT_TRUE(holds(text, "DTSTART:20270105T090000Z")) << text;
    EXPECT_TRUE(holds(text, "DURATION:PT30M")) << text;
    // An event may not carry both DTEND and DURATION, so the server's DTEND has to go when our
    // DURATION comes in.
    EXPECT_FALSE(holds(text, "DTEND:20270105T110000Z")) << text;
    EXPECT_TRUE(holds(text, "LOCATION:Main St")) << text;
    // The trigger is relative to the start, so the server's alarm now goes off at 08:45, before
    // the vdir's 09:00.
    EXPECT_TRUE(holds(text, "TRIGGER:-PT15M")) << text;
    EXPECT_EQ(countOf(text, OTHER_VERSION_PROPERTY), 1) << text;

    // The copy: the server's text at the server's times, with its place, under a UID of its own.
    std::vector<OtherVersion> others = otherVersions(text);
    ASSERT_EQ(others.size(), 1u);
    // With the UID of the original, the copy would be the same event again instead of one beside
    // it.
    EXPECT_NE(others[0].uid, "ev-1");
    const std::string& copy = others[0].file;
    EXPECT_TRUE(holds(copy, "SUMMARY:Dentist\\, Dr. Who")) << copy;
    EXPECT_TRUE(holds(copy, "DTSTART:20270105T100000Z")) << copy;
    EXPECT_TRUE(holds(copy, "DTEND:20270105T110000Z")) << copy;
    EXPECT_TRUE(holds(copy, "LOCATION:Main St")) << copy;
    EXPECT_TRUE(holds(copy, "UID:" + others[0].uid)) << copy;
    // The copy keeps no other version itself, so making copies of a copy yields nothing more.
    EXPECT_EQ(countOf(copy, OTHER_VERSION_PROPERTY), 0) << copy;
    ParsedFile read = readEvents(copy, {});
    ASSERT_EQ(read.occurrences.size(), 1u);
    // Read back through the importer, the escaped comma is a plain one again.
    EXPECT_EQ(read.occurrences[0].summary, "Dentist, Dr. Who");

    // Once the copies are made, the kept versions are taken out; the merged event must otherwise
    // stay as it was.
    std::string settled = withoutOtherVersions(text);
    EXPECT_EQ(countOf(settled, OTHER_VERSION_PROPERTY), 0);
    EXPECT_TRUE(holds(settled, "SUMMARY:Dentist moved"));
    EXPECT_TRUE(holds(settled, "LOCATION:Main St"));
}

// The copy's UID has to be repeatable: if the same conflict gave a new UID each time, settling it
// twice would make two copies of one text. A different server text must still get a UID of its
// own, or its copy would collide with the first.
TEST(ResolveVersions, TheCopysUidComesFromTheEventAndTheOtherText) {
    std::string once = resolveVersions(OURS, THEIRS).text;
    std::string twice = resolveVersions(OURS, THEIRS).text;
    ASSERT_EQ(otherVersions(once).size(), 1u);
    EXPECT_EQ(otherVersions(once)[0].uid, otherVersions(twice)[0].uid);
    std::string another = THEIRS;
    // The 7 is the length of "Dr. Who"; only the SUMMARY of the server's side changes.
    another.replace(another.find("Dr. Who"), 7, "Dr. Watson");
    EXPECT_NE(otherVersions(resolveVersions(OURS, another).text)[0].uid, otherVersions(once)[0].uid);
}

TEST(ResolveVersions, AConflictSettledAgainKeepsEachOtherTextOnce) {
    // The merged event comes back as either side of a second conflict: the texts it keeps stay,
    // once each, and a new one is added beside them.
    std::string first = resolveVersions(OURS, THEIRS).text;
    // In the first pair the server's text is already among those kept by ours and must not be
    // added again. In the second, SUMMARY and times agree, and the version kept on the server's
    // side has to be carried over.
    for (const auto& [ours, theirs] :
         std::vector<std::pair<std::string, std::string>>{{first, THEIRS}, {OURS, first}}) {
        Resolved again = resolveVersions(ours, theirs);
        ASSERT_EQ(again.outcome, Resolved::Outcome::Merged) << again.reason;
        EXPECT_EQ(countOf(again.text, OTHER_VERSION_PROPERTY), 1) << again.text;
    }
    // A third text, "Dr. No", joins the "Dr. Who" that the first merge kept, which makes two.
    std::string later = THEIRS;
    later.replace(later.find("Dr. Who"), 7, "Dr. No");
    Resolved third = resolveVersions(first, later);
    EXPECT_EQ(otherVersions(third.text).size(), 2u) << third.text;
}

TEST(ResolveVersions, NothingToKeep) {
    // Identical sides give Same and no text, so a caller has to look at the outcome before using
    // the text.
    Resolved same = resolveVersions(THEIRS, THEIRS);
    EXPECT_EQ(same.outcome, Resolved::Outcome::Same);
    EXPECT_TRUE(same.text.empty());

    // The same SUMMARY and times, the server's location added: the server's event, nothing kept.
    std::string ours = THEIRS;
    // Takes out the whole line: 9 characters of "LOCATION:", 7 of "Main St" and the newline make
    // 17.
    ours.erase(ours.find("LOCATION:Main St\n"), 17);
    Resolved merged = resolveVersions(ours, THEIRS);
    ASSERT_EQ(merged.outcome, Resolved::Outcome::Merged) << merged.reason;
    EXPECT_EQ(merged.kept, 0);
    EXPECT_EQ(countOf(merged.text, OTHER_VERSION_PROPERTY), 0);
    EXPECT_TRUE(holds(merged.text, "LOCATION:Main St"));
}

TEST(ResolveVersions, RefusesWhatIsNotOneEvent) {
    // Two UIDs are two events. The next calendar repeats one UID with no RECURRENCE-ID to tell the
    // two apart, which is refused for a different reason.
    const std::string two = calendar(event("UID:ev-1\nDTSTART:20270105T090000Z\nSUMMARY:A\n") +
                                     event("UID:ev-2\nDTSTART:20270106T090000Z\nSUMMARY:B\n"));
    const std::string twice = calendar(event("UID:ev-1\nDTSTART:20270105T090000Z\nSUMMARY:A\n") +
                                       event("UID:ev-1\nDTSTART:20270105T090000Z\nSUMMARY:B\n"));
    const std::string other = calendar(event("UID:ev-9\nDTSTART:20270105T090000Z\nSUMMARY:A\n"));
    // The reason names the file at fault as first or second, in the order of the arguments, so the
    // bad input stands on either side across the cases.
    struct Case {
        const char* name;
        std::string ours;
        std::string theirs;
        const char* reason;
    } cases[] = {
        {"garbage", "hello\n", THEIRS, "the first file is not an iCalendar calendar"},
        {"empty", OURS, "", "the second file is not an iCalendar calendar"},
        {"no event", calendar(""), THEIRS, "the first file holds no event"},
        {"two events", OURS, two, "the second file holds more than one event (2 UIDs)"},
        {"one event twice", twice, THEIRS, "the first file holds the same event twice"},
        {"no UID", calendar(event("DTSTART:20270105T090000Z\nSUMMARY:A\n")), THEIRS,
         "the first file holds an event without a UID"},
        {"another event", OURS, other, "the two files hold different events (UIDs ev-1 and ev-9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resolved resolved = resolveVersions(c.ours, c.theirs);
        EXPECT_EQ(resolved.outcome, Resolved::Outcome::Refused);
        EXPECT_EQ(resolved.reason, c.reason);
        // A refusal hands back no text, so nothing half merged can be written.
        EXPECT_TRUE(resolved.text.empty());
    }
}

TEST(ResolveVersions, ASeriesKeepsTheServersTimesAndMatchesOccurrencesById) {
    // The phone moved the whole series an hour and renamed it; the vdir renamed it and changed
    // one occurrence, and holds an override the server lacks. The server has an override of its own.
    const std::string ours = calendar(
        event("UID:s-1\nDTSTART:20270104T090000Z\nDURATION:PT30M\nRRULE:FREQ=WEEKLY\nSUMMARY:Standup\n") +
        event("UID:s-1\nRECURRENCE-ID:20270111T090000Z\nDTSTART:20270111T093000Z\nDURATION:PT30M\n"
              "SUMMARY:Standup late\n") +
        event("UID:s-1\nRECURRENCE-ID:20270125T090000Z\nDTSTART:20270125T083000Z\nDURATION:PT30M\n"
              "SUMMARY:Standup early\n"));
    const std::string theirs = calendar(
        event(
            "UID:s-1\nDTSTART:20270104T100000Z\nDURATION:PT30M\nRRULE:FREQ=WEEKLY\nSUMMARY:Team meeting\n") +
        event("UID:s-1\nRECURRENCE-ID:20270111T090000Z\nDTSTART:20270111T110000Z\nDURATION:PT30M\n"
              "SUMMARY:Team meeting moved\n") +
        event("UID:s-1\nRECURRENCE-ID:20270118T090000Z\nDTSTART:20270118T120000Z\nDURATION:PT30M\n"
              "SUMMARY:Phone's own\n"));
    Resolved resolved = resolveVersions(ours, theirs);
    ASSERT_EQ(resolved.outcome, Resolved::Outcome::Merged) << resolved.reason;
    // The series itself and the occurrence of 11 January are on both sides with different texts.
    // Those of 18 and 25 January have no counterpart, so there is nothing to keep for them.
    EXPECT_EQ(resolved.kept, 2);
    const std::string& text = resolved.text;
    EXPECT_TRUE(holds(text, "DTSTART:20270104T100000Z")) << text;  // the series stays where the phone put it
    // For the series only the SUMMARY is taken from ours; its 09:00 start must not come along.
    EXPECT_FALSE(holds(text, "DTSTART:20270104T090000Z")) << text;
    EXPECT_TRUE(holds(text, "SUMMARY:Standup")) << text;
    EXPECT_TRUE(holds(text, "DTSTART:20270111T093000Z")) << text;  // the occurrence takes ours
    EXPECT_TRUE(holds(text, "SUMMARY:Standup late")) << text;
    EXPECT_TRUE(holds(text, "SUMMARY:Phone's own")) << text;    // theirs alone stays
    EXPECT_TRUE(holds(text, "SUMMARY:Standup early")) << text;  // ours alone is added
    // The series and the occurrences of 11, 18 and 25 January: the one on both sides is merged
    // into a single event, not listed twice.
    EXPECT_EQ(countOf(text, "BEGIN:VEVENT"), 4) << text;
    std::vector<OtherVersion> others = otherVersions(text);
    ASSERT_EQ(others.size(), 2u);
    for (const OtherVersion& other : others) {
        // A copy stands for one event alone. With the RRULE it would repeat the whole series, and
        // a RECURRENCE-ID would point into a series that its new UID does not have.
        EXPECT_EQ(countOf(other.file, "RRULE"), 0) << other.file;
        EXPECT_EQ(countOf(other.file, "RECURRENCE-ID"), 0) << other.file;
        EXPECT_EQ(countOf(other.file, "BEGIN:VEVENT"), 1) << other.file;
    }
    // The versions come in the order of the events that keep them: the series first, then 11
    // January.
    EXPECT_TRUE(holds(others[0].file, "SUMMARY:Team meeting")) << others[0].file;
    EXPECT_TRUE(holds(others[1].file, "DTSTART:20270111T110000Z")) << others[1].file;
}

TEST(OtherVersions, ACopyIsMadeOfTheOtherTextsOwnLinesAndOneEventOnly) {
    // A server or a reader may hand back anything: a value with lines of other kinds (a
    // series' rule, a guest, our own property), the property where no event holds it, an event
    // inside another or inside a zone.
    const std::string damaged = calendar(
        std::string("X-VARNOLIK-OTHER:SUMMARY:Stray\n") +
        "BEGIN:VTIMEZONE\nTZID:Test/Zone\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0100\n"
        "TZOFFSETTO:+0100\nEND:STANDARD\nBEGIN:VEVENT\nUID:zoned\nSUMMARY:InZone\nEND:VEVENT\nEND:"
        "VTIMEZONE\n" +
        event("UID:ev-1\nDTSTART:20270105T090000Z\nDURATION:PT30M\nSUMMARY:Dentist moved\n"
              "X-VARNOLIK-OTHER:SUMMARY:Dentist\\nDTSTART:20270105T100000Z\\nRRULE:FREQ=DAILY\\n"
              "X-VARNOLIK-OTHER:SUMMARY:Again\\nATTENDEE:mailto:x@example.org\n"
              "BEGIN:VEVENT\nUID:inside\nSUMMARY:Inside\nX-VARNOLIK-OTHER:SUMMARY:Inside too\nEND:VEVENT\n"));
    std::vector<OtherVersion> others = otherVersions(damaged);
    ASSERT_EQ(others.size(), 1u);
    const std::string& copy = others[0].file;
    EXPECT_TRUE(holds(copy, "SUMMARY:Dentist")) << copy;
    EXPECT_TRUE(holds(copy, "DTSTART:20270105T100000Z")) << copy;
    // The zone is copied with its definition but without the event put inside it, which is why
    // "InZone" is among the absent texts below.
    EXPECT_TRUE(holds(copy, "TZID:Test/Zone")) << copy;
    for (const char* absent : {"RRULE", "ATTENDEE", "X-VARNOLIK-OTHER", "Inside", "Stray", "InZone"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(countOf(copy, absent), 0) << copy;
    }
    // Removal reaches further than copying: the stray property of the calendar and the one in the
    // inner event go as well.
    EXPECT_EQ(countOf(withoutOtherVersions(damaged), OTHER_VERSION_PROPERTY), 0);
}

// The merged event takes DTSTART with TZID=Test/Zone from ours, while THEIRS is all in UTC and
// defines no zone. Without our VTIMEZONE the TZID would refer to nothing in the file.
TEST(ResolveVersions, AZoneOnlyOursNamesComesAlong) {
    const std::string zoned = calendar(
        "BEGIN:VTIMEZONE\nTZID:Test/Zone\nBEGIN:STANDARD\nDTSTART:19700101T000000\nTZOFFSETFROM:+0100\n"
        "TZOFFSETTO:+0100\nTZNAME:TST\nEND:STANDARD\nEND:VTIMEZONE\n" +
        event("UID:ev-1\nDTSTART;TZID=Test/Zone:20270105T100000\nDURATION:PT30M\nSUMMARY:Dentist moved\n"));
    Resolved resolved = resolveVersions(zoned, THEIRS);
    ASSERT_EQ(resolved.outcome, Resolved::Outcome::Merged) << resolved.reason;
    EXPECT_TRUE(holds(resolved.text, "TZID:Test/Zone")) << resolved.text;
    ParsedFile read = readEvents(resolved.text, {});
    ASSERT_EQ(read.occurrences.size(), 1u);
    // An empty list of problems shows that the importer could place the start by the zone that
    // came along.
    EXPECT_TRUE(read.problems.empty());
}

}  // namespace
}  // namespace varnolik::ical
