// The message row shared by the calendar view (row 22) and the note pad (row 20).
#include "console/message_line.h"

#include <algorithm>
#include <string>
#include <vector>

namespace varnolik {

namespace {

constexpr std::size_t MESSAGE_WIDTH = SCREEN_COLUMNS - 2;
constexpr std::string_view ELIDED = "...";

// A path in a message: a word holding a "/", without the punctuation that follows it.
struct PathWord {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::string> parts;  // split at each "/"; the first is "" for an absolute path
};

std::vector<PathWord> pathWords(const std::string& text) {
    std::vector<PathWord> words;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t begin = text.find_first_not_of(' ', at);
        if (begin == std::string::npos) break;
        std::size_t end = text.find(' ', begin);
        if (end == std::string::npos) end = text.size();
        at = end;
        while (end > begin && (text[end - 1] == ':' || text[end - 1] == ';' || text[end - 1] == ',')) --end;
        std::string_view word(text.data() + begin, end - begin);
        if (word.find('/') == std::string_view::npos) continue;
        PathWord path{begin, end, {}};
        for (std::size_t from = 0;;) {
            std::size_t slash = word.find('/', from);
            path.parts.emplace_back(
                word.substr(from, slash == std::string_view::npos ? slash : slash - from));
            if (slash == std::string_view::npos) break;
            from = slash + 1;
        }
        words.push_back(std::move(path));
    }
    return words;
}

// The path with `dropped` parts after its first `head` left out, "..." in their place.
std::string elided(const std::vector<std::string>& parts, std::size_t head, std::size_t dropped) {
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i >= head && i < head + dropped) {
            if (i == head) path += std::string(ELIDED) + "/";
            continue;
        }
        path += parts[i];
        if (i + 1 < parts.size()) path += '/';
    }
    return path;
}

}  // namespace

std::string fitMessage(std::string_view message, std::string_view ending) {
    const std::string original(message);
    std::vector<PathWord> words = pathWords(original);
    std::vector<std::string> shown;
    for (const PathWord& word : words) shown.push_back(original.substr(word.begin, word.end - word.begin));
    auto build = [&] {
        std::string text;
        std::size_t at = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            text.append(original, at, words[i].begin - at);
            text += shown[i];
            at = words[i].end;
        }
        text.append(original, at, std::string::npos);
        return text;
    };
    std::string text = original;
    auto fits = [&] { return text.size() + ending.size() <= MESSAGE_WIDTH; };
    // The longest paths first; each loses parts from its middle until the whole fits: first
    // those after its first three parts (/home/ann), keeping its last two, then more.
    std::vector<std::size_t> order(words.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return shown[a].size() > shown[b].size(); });
    for (std::size_t index : order) {
        if (fits()) break;
        const std::vector<std::string>& parts = words[index].parts;
        for (std::size_t keepTail : {std::size_t{2}, std::size_t{1}}) {
            for (std::size_t head : {std::size_t{3}, std::size_t{2}, std::size_t{1}}) {
                for (std::size_t dropped = 1; head + dropped + keepTail <= parts.size() && !fits();
                     ++dropped) {
                    std::string shorter = elided(parts, head, dropped);
                    if (shorter.size() >= shown[index].size()) continue;
                    shown[index] = shorter;
                    text = build();
                }
            }
        }
    }
    // Still too long: the words before the reason (what follows the last ": ") give way.
    std::size_t reason = text.rfind(": ");
    std::size_t room = MESSAGE_WIDTH > ending.size() ? MESSAGE_WIDTH - ending.size() : 0;
    if (!fits() && reason != std::string::npos && text.size() - reason + ELIDED.size() + 12 <= room) {
        std::string tail = text.substr(reason);
        text.resize(room - tail.size() - ELIDED.size());
        text += ELIDED;
        text += tail;
    }
    if (!fits()) text.resize(room);
    text += ending;
    if (text.size() > MESSAGE_WIDTH) text.resize(MESSAGE_WIDTH);
    return text;
}

void showMessageLine(MessageLine& line, int row, ScreenLayer& screen, std::string_view message) {
    screen.beep();
    if (!line.shown) {
        line.cursorRowBefore = screen.cursorRow();
        line.cursorColumnBefore = screen.cursorColumn();
    }
    screen.currentAttribute = ATTR_NORMAL;
    screen.setCursor(row, 0);
    screen.clearToEndOfLine();
    screen.setCursor(row, 1);
    // One line only: a longer text would run on into what is below it.
    std::string text = fitMessage(message);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    screen.printText("%s", text);
    line.shown = true;
    screen.setCursor(row, 1);
}

void clearMessageLine(MessageLine& line, int row, ScreenLayer& screen) {
    if (!line.shown) return;
    screen.setCursor(row, 0);
    screen.clearToEndOfLine();
    line.shown = false;
    screen.setCursor(line.cursorRowBefore, line.cursorColumnBefore);
}

}  // namespace varnolik
