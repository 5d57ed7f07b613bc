// The plain-terminal stand-ins for the 256 code-page-437 glyphs.
#include "console/plain_glyphs.h"

namespace varnolik {

namespace {

// ASCII stand-ins for 128..255 in code page order; the box range 176..223 is filled from the
// line table below and only matters where the terminal has no line set.
constexpr char HIGH_ASCII[129] =
    "CueaaaaceeeiiiAA"   // 128  Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // 144  É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--%%!<>"   // 160  á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"   // 176  ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-+++++++-+++"   // 192  └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"   // 208  ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "aBGpEoutFOOd8fen"   // 224  α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><()/~o..vn2# ";  // 240  ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ nbsp

// The pictures of 1..31.
constexpr char LOW_ASCII[33] = " oo****o#o#mfdd*><|!PS_|^v><L-^v";

constexpr LineGlyph lineFor(std::uint8_t byte) {
    using L = LineGlyph;
    // clang-format off
    switch (byte) {
        case 176: case 177: case 178: return L::Shade;
        case 179: case 186: return L::Vertical;
        case 196: case 205: return L::Horizontal;
        case 180: case 181: case 182: case 185: return L::TeeLeft;
        case 195: case 198: case 199: case 204: return L::TeeRight;
        case 194: case 203: case 209: case 210: return L::TeeDown;
        case 193: case 202: case 207: case 208: return L::TeeUp;
        case 197: case 206: case 215: case 216: return L::Cross;
        case 183: case 184: case 187: case 191: return L::TopRight;
        case 188: case 189: case 190: case 217: return L::BottomRight;
        case 192: case 200: case 211: case 212: return L::BottomLeft;
        case 201: case 213: case 214: case 218: return L::TopLeft;
        case 219: case 220: case 221: case 222: case 223: case 254: return L::Block;
        default: return L::None;
            // clang-format on
    }
}

constexpr bool allPrintable(const char* text, int count) {
    for (int i = 0; i < count; ++i) {
        if (text[i] < 32 || text[i] > 126) return false;
    }
    return true;
}
static_assert(allPrintable(HIGH_ASCII, 128) && allPrintable(LOW_ASCII, 32));

}  // namespace

PlainGlyph plainGlyph(std::uint8_t byte) {
    char ascii;
    if (byte == 0) {
        ascii = ' ';
    } else if (byte < 32) {
        ascii = LOW_ASCII[byte];
    } else if (byte == 127) {
        ascii = '^';  // the house
    } else if (byte < 127) {
        ascii = static_cast<char>(byte);
    } else {
        ascii = HIGH_ASCII[byte - 128];
    }
    return PlainGlyph{lineFor(byte), ascii};
}

}  // namespace varnolik
