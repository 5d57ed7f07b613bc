// The line-by-line merge of a note pad both the calendar and another program changed, as a
// table: a few lines of the file as read (base), as the other program left it and as the
// calendar holds it, the pad that comes out, and the conflicts with where their text went.
#include "notepad/note_pad_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnolik {
namespace {

using Lines = std::map<int, std::string>;

// Builds a pad from a short table. Clearing first makes every line not named blank and free.
// Numbers are used directly as indexes, so they must lie in 1..NOTE_LINES, and text past the
// line's width is dropped.
NotePad padOf(const Lines& lines) {
    NotePad pad;
    clearNotePad(pad);
    for (const auto& [number, text] : lines) {
        NoteLine& line = pad.lines[static_cast<std::size_t>(number)];
        line.flag() = SLOT_IN_USE;
        // Text positions count from 1, hence the shift by one; the rest of the line keeps the
        // blanks from the clearing.
        for (std::size_t i = 0; i < text.size() && i < NOTE_TEXT_WIDTH; ++i)
            line.text(i + 1) = static_cast<std::uint8_t>(text[i]);
    }
    return pad;
}

// The reverse of padOf, so that a result can be compared with a table. Free lines are left out,
// and trailing blanks are cut, so a difference in padding alone does not show.
Lines linesOf(const NotePad& pad) {
    Lines lines;
    for (int n = 1; n <= NOTE_LINES; ++n) {
        const NoteLine& line = pad.lines[static_cast<std::size_t>(n)];
        if (!line.inUse()) continue;
        // The first byte is the flag and the last the terminator; only the text between them is
        // taken.
        std::string text(line.bytes.begin() + 1, line.bytes.end() - 1);
        // On an all-blank line the search gives npos, and adding 1 wraps to 0, so the whole text
        // is erased and the line is listed as an empty string.
        text.erase(text.find_last_not_of(' ') + 1);
        lines[n] = text;
    }
    return lines;
}

// With every line in use there is no free line left for a conflict to move to.
Lines fullPad() {
    Lines lines;
    for (int n = 1; n <= NOTE_LINES; ++n) lines[n] = "Note " + std::to_string(n);
    return lines;
}

// Takes the table by value, so the caller's copy stays as it was and one base can give several
// variants.
Lines with(Lines lines, int number, const std::string& text) {
    lines[number] = text;
    return lines;
}

TEST(NotePadMerge, LineByLineAgainstTheFileAsRead) {
    // Exactly fills a line. The prefix "Conflict: " takes 10 characters, so only 60 of these 70
    // survive when the text is moved.
    const std::string seventy(NOTE_TEXT_WIDTH, 'x');
    struct Case {
        const char* name;
        Lines base, theirs, ours, merged;
        // A second number of 0 means that no free line was found and the text is not in the pad.
        std::vector<std::pair<int, int>> conflicts;  // line, moved to
    };
    const Case cases[] = {
        {"nothing changed", {{1, "Ribbon"}}, {{1, "Ribbon"}}, {{1, "Ribbon"}}, {{1, "Ribbon"}}, {}},
        {"only theirs: a new line comes in",
         {},
         {{30, "Paper"}},
         {{2, "Toner"}},
         {{2, "Toner"}, {30, "Paper"}},
         {}},
        {"only theirs: a removal comes in",
         {{1, "Ribbon"}, {2, "Toner"}},
         {{2, "Toner"}},
         {{1, "Ribbon"}, {2, "Toner"}},
         {{2, "Toner"}},
         {}},
        {"only ours: kept", {{1, "Ribbon"}}, {{1, "Ribbon"}}, {{1, "Ribbon, red"}}, {{1, "Ribbon, red"}}, {}},
        {"both the same change", {}, {{4, "Ribbon"}}, {{4, "Ribbon"}}, {{4, "Ribbon"}}, {}},
        {"both changed: ours stays, theirs to the pad's first free line, on any page",
         {{1, "a"}, {2, "b"}, {20, "Ribbon"}},
         {{1, "a"}, {2, "b"}, {20, "Ribbon, black"}},
         {{1, "a"}, {2, "b"}, {20, "Ribbon, red"}},
         {{1, "a"}, {2, "b"}, {3, "Conflict: Ribbon, black"}, {20, "Ribbon, red"}},
         {{20, 3}}},
        {"a line theirs filled is not free for a conflict",
         {{2, "Ribbon"}},
         {{1, "Theirs first"}, {2, "Ribbon, black"}},
         {{2, "Ribbon, red"}},
         {{1, "Theirs first"}, {2, "Ribbon, red"}, {3, "Conflict: Ribbon, black"}},
         {{2, 3}}},
        {"ours erased, theirs changed: their text stays, as a conflict",
         {{5, "Ribbon"}},
         {{5, "Ribbon, black"}},
         {},
         {{1, "Conflict: Ribbon, black"}},
         {{5, 1}}},
        {"theirs erased, ours changed: ours stays",
         {{5, "Ribbon"}},
         {},
         {{5, "Ribbon, red"}},
         {{5, "Ribbon, red"}},
         {}},
        {"the conflict text is cut to the line",
         {{1, "x"}},
         {{1, seventy}},
         {{1, "y"}},
         {{1, "y"}, {2, "Conflict: " + seventy.substr(0, NOTE_TEXT_WIDTH - 10)}},
         {{1, 2}}},
        {"a full pad hands the other text back",
         fullPad(),
         with(fullPad(), 7, "theirs"),
         with(fullPad(), 7, "ours"),
         with(fullPad(), 7, "ours"),
         {{7, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotePad ours = padOf(c.ours);
        // The third pad is both input and result: the merge changes it in place and returns only
        // the conflicts.
        std::vector<NoteConflict> conflicts = mergeNotePad(padOf(c.base), padOf(c.theirs), ours);
        EXPECT_EQ(linesOf(ours), c.merged);
        std::vector<std::pair<int, int>> found;
        for (const NoteConflict& conflict : conflicts) found.emplace_back(conflict.number, conflict.movedTo);
        EXPECT_EQ(found, c.conflicts);
    }
}

TEST(NotePadMerge, TheConflictLineNamesTheFirstThatFoundNoRoom) {
    // Builds a conflict by hand, without a merge. The copy has no bounds check, so the text must
    // fit the line; the blanks behind it are expected to be gone from the message.
    auto conflict = [](int number, int movedTo, const std::string& text) {
        NoteConflict made;
        made.number = number;
        made.movedTo = movedTo;
        made.text.fill(' ');
        std::copy(text.begin(), text.end(), made.text.begin());
        return made;
    };
    struct Case {
        std::vector<NoteConflict> conflicts;
        // Empty when the copy file could be written, otherwise the reason it could not.
        const char* lost;
        std::string line;
    };
    const Case cases[] = {
        {{}, "", ""},
        {{conflict(1, 2, "Ribbon")}, "", "Conflict kept: page 1 line 1 Ribbon moved to page 1 line 2"},
        {{conflict(16, 31, "Ribbon")}, "", "Conflict kept: page 2 line 1 Ribbon moved to page 3 line 1"},
        {{conflict(1, 2, "Ribbon"), conflict(5, 0, "Toner")},
         "",
         "Conflict kept: page 1 line 5 Toner moved to /state/copy, and 1 more"},
        {{conflict(5, 0, "Toner")},
         "No space left on device",
         "Conflict lost: page 1 line 5 Toner; no copy could be kept: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The copy's path is passed for every row but is expected in the message only when a
        // conflict found no room and the copy was kept.
        EXPECT_EQ(noteConflictLine(c.conflicts, "/state/copy", c.lost), c.line);
    }
}

}  // namespace
}  // namespace varnolik
