// The key translation: ordinary characters pass through; extended keys walk the table, testing
// the end marker first on each row, so scan code 0 and unknown codes both answer 255.
#include "console/key_codes.h"

namespace varnolik {

KeyCode translateKey(RawKey key) {
    if (key.character != 0) return key.character;
    for (const ExtendedKeyRow& row : EXTENDED_KEY_TABLE) {
        if (row.scanCode == 0) return row.code;
        if (row.scanCode == key.scanCode) return row.code;
    }
    return KEY_UNLISTED;
}

RawKey rawKeyFor(KeyCode code) {
    for (const ExtendedKeyRow& row : EXTENDED_KEY_TABLE) {
        if (row.scanCode == 0) break;
        if (row.code == code) return RawKey{0, row.scanCode};
    }
    if (code == KEY_UNLISTED) return RawKey{0, scan::UNKNOWN};
    return RawKey{code, 0};
}

}  // namespace varnolik
