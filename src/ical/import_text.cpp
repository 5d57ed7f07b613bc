// Summary text into code page 437. The byte table is the console's own; ICU supplies the
// composition (an e followed by a combining accent is the one é the code page has) and the
// transliteration of what the code page lacks.
#include "ical/import_text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>
#include <optional>
#include <string>

#include "text/cp437.h"

namespace varnolik::ical {

namespace {

constexpr std::uint8_t BLANK = 32;
constexpr char32_t INVALID = 0xFFFFFFFF;

// The byte for a character, where the code page has one that a slot may hold: 13 ends a
// slot's text on the screen, so the eighth note it shows as is no form for a slot.
std::optional<std::uint8_t> slotByte(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
    std::optional<std::uint8_t> byte = unicodeToCp437(c);
    if (byte && (*byte == 13 || *byte == 0)) return std::nullopt;
    return byte;
}

bool isControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

// The next code point of `text` at `at`, or INVALID for a byte that does not start one (that
// byte alone is consumed).
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    return nextUtf8CodePoint(text, at).value_or(INVALID);
}

class Spelling {
public:
    static Spelling& instance() {
        static Spelling spelling;
        return spelling;
    }

    // NFC where ICU can; the text unchanged where it cannot.
    std::string composed(std::string_view utf8) const {
        if (!nfc_) return std::string(utf8);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text =
            icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
        icu::UnicodeString out = nfc_->normalize(text, status);
        if (U_FAILURE(status)) return std::string(utf8);
        std::string result;
        out.toUTF8String(result);
        return result;
    }

    // The nearest Latin spelling of one character, empty when there is none.
    std::u32string nearest(char32_t c) const {
        if (!latin_) return {};
        icu::UnicodeString text(static_cast<UChar32>(c));
        latin_->transliterate(text);
        std::u32string out;
        for (int32_t i = 0; i < text.length();) {
            UChar32 cp = text.char32At(i);
            out += static_cast<char32_t>(cp);
            i += U16_LENGTH(cp);
        }
        if (out.size() == 1 && out[0] == c) return {};
        return out;
    }

private:
    Spelling() {
        UErrorCode status = U_ZERO_ERROR;
        // Latin-ASCII alone spells a low double quote as two commas and leaves the euro sign.
        static constexpr const char16_t* RULES =
            u"\\u201E > '\"' ; \\u201A > '''' ; \\u20AC > EUR ; :: Any-Latin ; :: Latin-ASCII ;";
        UParseError where{};
        latin_.reset(icu::Transliterator::createFromRules("varnolik-nearest", icu::UnicodeString(RULES),
                                                          UTRANS_FORWARD, where, status));
        if (U_FAILURE(status)) latin_.reset();
        status = U_ZERO_ERROR;
        nfc_ = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) nfc_ = nullptr;
    }
    std::unique_ptr<icu::Transliterator> latin_;
    const icu::Normalizer2* nfc_ = nullptr;
};

}  // namespace

SlotText toSlotText(std::string_view prefix, std::string_view utf8Summary) {
    SlotText result;
    result.bytes.fill(BLANK);
    std::string bytes(prefix);
    auto put = [&](std::uint8_t b) { bytes.push_back(static_cast<char>(b)); };

    // Plain ASCII needs neither composition nor the code page's table.
    bool ascii = true;
    for (char c : utf8Summary) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string summary = ascii ? std::string(utf8Summary) : Spelling::instance().composed(utf8Summary);

    for (std::size_t at = 0; at < summary.size();) {
        char32_t c = nextCodePoint(summary, at);
        if (c == INVALID) {
            put('?');
            result.unknown = true;
        } else if (isControl(c)) {
            put(BLANK);
            result.controls = true;
        } else if (std::optional<std::uint8_t> byte = slotByte(c)) {
            put(*byte);
        } else {
            std::u32string spelt = Spelling::instance().nearest(c);
            bool whole = !spelt.empty();
            for (char32_t s : spelt) {
                std::optional<std::uint8_t> b = isControl(s) ? std::nullopt : slotByte(s);
                whole = whole && b.has_value();
            }
            if (whole) {
                for (char32_t s : spelt) put(*slotByte(s));
                UErrorCode status = U_ZERO_ERROR;
                UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
                if (U_FAILURE(status)) script = USCRIPT_COMMON;
                if (script == USCRIPT_HAN)
                    result.pinyin = true;
                else if (script == USCRIPT_LATIN || script == USCRIPT_COMMON || script == USCRIPT_INHERITED ||
                         script == USCRIPT_UNKNOWN)
                    result.transliterated = true;
                else
                    result.otherScript = true;
            } else {
                put('?');
                result.unknown = true;
            }
        }
    }

    // Trailing blanks are the slot's own filling, so only text past them counts as cut.
    std::size_t used = bytes.size();
    while (used > 0 && bytes[used - 1] == ' ') --used;
    if (used > SLOT_TEXT_BYTES) result.cut = true;
    for (std::size_t i = 0; i < SLOT_TEXT_BYTES && i < used; ++i)
        result.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    return result;
}

std::string slotTextForReport(const std::array<std::uint8_t, SLOT_TEXT_BYTES>& bytes) {
    std::size_t used = bytes.size();
    while (used > 0 && bytes[used - 1] == BLANK) --used;
    std::string out;
    for (std::size_t i = 0; i < used; ++i) {
        // cp437ToUtf8 gives the pictures of 1..31 and 127, never a control character.
        out += cp437ToUtf8(bytes[i]);
    }
    return out;
}

std::string describeLosses(const SlotText& text) {
    std::string out;
    auto add = [&](const char* what) {
        if (!out.empty()) out += ", ";
        out += what;
    };
    if (text.controls) add("line breaks or control characters made blanks");
    if (text.transliterated) add("characters transliterated");
    if (text.pinyin) add("Han characters spelt as Chinese pinyin");
    if (text.otherScript) add("letters of another script spelt in Latin letters");
    if (text.unknown) add("characters without a code page 437 form made ?");
    if (text.cut) add("cut to 32 bytes");
    return out;
}

}  // namespace varnolik::ical
