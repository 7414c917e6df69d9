// Front end: the key-name table and the program's main loop around games.
#pragma once

#include <cstdint>
#include <string>

// ---- Key names ----
struct KeyNameEntry {
    int32_t code;
    const char* name;
};
extern const KeyNameEntry KeyNames[];   // ends with code 255 "n/a"
const char* KeyName(int32_t code);       // first entry with that code, else "n/a"

// ---- Menu ----
// Runs games until the player leaves; returns to start-up afterwards.
void MainMenu();
