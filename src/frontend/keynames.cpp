// Names of every key the game knows, by virtual-key number, in scan order.
#include "frontend/frontend.h"

// Maps virtual-key numbers to display names, which KeyName finds by scanning from the front. The
// entry with code 255 ends that scan, so it must stay last and new keys go before it. Where a code
// appears twice the earlier entry wins: 13 gives "Return", not "Enter".
const KeyNameEntry KeyNames[] = {
    {8, "Backspace"}, {9, "Tab"}, {13, "Return"}, {13, "Enter"}, {19, "Pause"}, {20, "Caps Lock"},
    {27, "Escape"}, {32, "Space"}, {33, "Page Up"}, {34, "Page Down"}, {35, "End"}, {36, "Home"},
    {37, "Cursor (Left)"}, {38, "Cursor (Up)"}, {39, "Cursor (Right)"}, {40, "Cursor (Down)"},
    {45, "Insert"}, {46, "Delete"}, {47, "Help"},
    {48, "0"}, {49, "1"}, {50, "2"}, {51, "3"}, {52, "4"}, {53, "5"}, {54, "6"}, {55, "7"}, {56, "8"}, {57, "9"},
    {65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {69, "E"}, {70, "F"}, {71, "G"}, {72, "H"}, {73, "I"},
    {74, "J"}, {75, "K"}, {76, "L"}, {77, "M"}, {78, "N"}, {79, "O"}, {80, "P"}, {81, "Q"}, {82, "R"},
    {83, "S"}, {84, "T"}, {85, "U"}, {86, "V"}, {87, "W"}, {88, "X"}, {89, "Y"}, {90, "Z"},
    {91, "Cmd (Left)"}, {92, "Cmd (Right)"},
    {96, "Numpad 0"}, {97, "Numpad 1"}, {98, "Numpad 2"}, {99, "Numpad 3"}, {100, "Numpad 4"},
    {101, "Numpad 5"}, {102, "Numpad 6"}, {103, "Numpad 7"}, {104, "Numpad 8"}, {105, "Numpad 9"},
    {106, "Numpad *"}, {107, "Numpad +"}, {109, "Numpad -"}, {110, "Numpad ."}, {111, "Numpad /"},
    {112, "F1"}, {113, "F2"}, {114, "F3"}, {115, "F4"}, {116, "F5"}, {117, "F6"}, {118, "F7"},
    {119, "F8"}, {120, "F9"}, {121, "F10"}, {122, "F11"}, {123, "F12"},
    {144, "Num Lock"}, {145, "Scroll Lock"},
    {160, "Shift (Left)"}, {161, "Shift (Right)"}, {162, "Control (Left)"}, {163, "Control (Right)"},
    {164, "Alt (Left)"}, {165, "Alt (Right)"},
    {192, "Tilde"}, {189, "Minus"}, {187, "Equals"},
    {219, "Bracket (Open)"}, {221, "Bracket (Close)"}, {226, "Backslash"},
    {186, "Semi-colon"}, {222, "Quote"}, {188, "Comma"}, {190, "Period"}, {191, "Slash"},
    {255, "n/a"},
};

// Returns a pointer to a string literal, which stays valid for the whole run and is not the
// caller's to free.
const char* KeyName(int32_t code) {
    // The loop has no bound but the 255 entry. An unlisted code such as 7 runs to it and gives
    // "n/a"; 255 itself matches there and gives the same text.
    for (const KeyNameEntry* e = KeyNames;; ++e)
        if (e->code == code || e->code == 255) return e->code == code ? e->name : "n/a";
}
