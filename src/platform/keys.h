// Virtual-key numbers the game speaks in; the backends map physical keys to them.
#pragma once

namespace key {
constexpr int Backspace = 8, Tab = 9, Return = 13, Pause = 19, CapsLock = 20, Escape = 27, Space = 32;
constexpr int PageUp = 33, PageDown = 34, End = 35, Home = 36;
constexpr int Left = 37, Up = 38, Right = 39, Down = 40;
constexpr int Insert = 45, Delete = 46, Help = 47;
// Digits run upwards from here, so a digit's code is Num0 plus its value: 7 is 48 + 7 = 55.
constexpr int Num0 = 48;                       // 48..57 "0".."9"
constexpr int A = 65;                          // 65..90 "A".."Z"
// These lie inside the A to Z run, as offsets 13, 16 and 24 from A.
constexpr int N = 78, Q = 81, Y = 89;
constexpr int CmdLeft = 91, CmdRight = 92;
constexpr int Numpad0 = 96;                    // 96..105
constexpr int NumpadMul = 106, NumpadAdd = 107, NumpadSub = 109, NumpadDot = 110, NumpadDiv = 111;
constexpr int F1 = 112;                        // 112..123 F1..F12
constexpr int NumLock = 144, ScrollLock = 145;
constexpr int ShiftLeft = 160, ShiftRight = 161, ControlLeft = 162, ControlRight = 163;
constexpr int AltLeft = 164, AltRight = 165;
constexpr int Semicolon = 186, Equals = 187, Comma = 188, Minus = 189, Period = 190, Slash = 191;
constexpr int Tilde = 192, BracketOpen = 219, BracketClose = 221, Quote = 222, Backslash = 226;
// Codes stay below this bound. The key state refuses codes outside 0 to 255, and the script parser
// drops items that reach it.
constexpr int Count = 256;
}  // namespace key
