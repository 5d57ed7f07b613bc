// varnolik-cli notes: the note pad's lines that hold text, as "page.row text", through the
// calendar's own note pad loader.
#include <memory>

#include "cli/command_support.h"
#include "cli/json_text.h"
#include "notepad/note_pad.h"
#include "text/record_text.h"

namespace varnolik::cli {

namespace {

// Walks the loaded pad once and gathers the output in one string, written only after the loop. The
// callback registered below runs it with the parsed flag. An unreadable pad is reported but does
// not stop the run, so JSON still comes out as a closed array.
int runNotes(bool json, const CliContext& context) {
    requireDataDirectory(context);
    noteIfNoCalendar(context.dir);
    auto pad = std::make_unique<NotePad>();
    loadNotePad(*pad, context.dir);
    if (pad->fileUnreadable) report(pad->loadedFileName + " cannot be read; the note pad is left out");
    std::string out = json ? "[" : "";
    bool first = true;
    for (int line = 1; line <= NOTE_LINES; ++line) {
        const NoteLine& note = pad->lines[static_cast<std::size_t>(line)];
        if (!note.inUse()) continue;
        std::string text = shownTextUtf8(note);
        if (text.empty()) continue;
        int page = (line - 1) / NOTE_ROWS_PER_PAGE + 1;
        int row = (line - 1) % NOTE_ROWS_PER_PAGE + 1;
        if (json) {
            out += first ? "\n" : ",\n";
            out += "{\"page\":" + std::to_string(page) + ",\"row\":" + std::to_string(row) +
                   ",\"text\":" + jsonString(text) + "}";
        } else {
            out += std::to_string(page) + "." + std::to_string(row) + " " + text + "\n";
        }
        first = false;
    }
    // When no line was written, the bracket closes at once, giving [].
    if (json) out += first ? "]\n" : "\n]\n";
    writeOut(out);
    finishOutput();
    return pad->fileUnreadable ? EXIT_PARTIAL : EXIT_DONE;
}

}  // namespace

CliCommand addNotesCommand(CLI::App& app, CliContext& context) {
    // Shared because parsing fills the flag after this function has returned; the callback's copy
    // keeps it alive.
    auto json = std::make_shared<bool>(false);
    CLI::App* notes = app.add_subcommand("notes", "The note pad's lines that hold text, as page.row text");
    notes->add_flag("--json", *json, "One JSON array of {\"page\",\"row\",\"text\"}");
    return CliCommand{notes, [json, &context] { return runNotes(*json, context); }};
}

}  // namespace varnolik::cli
