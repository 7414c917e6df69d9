// The game shell: start-up, the in-game frame loop with its wave flow, the life-lost
// sequence and Game Over screen, and the heads-up display.
#pragma once

#include <cstdint>

// ---- Start-up ----
// Files the embedded resources by name; tests may hand in a damaged set.
extern void (*RegisterResources)();
void StartUp();                        // steps up to the colour ramp: resources, tables, sounds, settings, window
int RunProgram();                      // the whole program; returns the exit status
void FillDefaultLocalHighscores();
void ResetAllState();                  // every shared global of every subsystem back to program start
void ResetGameShellState();
void FollowBoundKeysOnPads();          // gamepads press the bound control keys from now on

// ---- In-game loop ----
void MainGame();
// One frame of play in its fixed order, from clearing the screen to the end of the glow
// frame; presenting is the caller's.
void PlayFrame();
void LevelCompletedCheck();
void LifeLostScreen();
void ResetGame(int full);
void Cleartypes(int all);
void LoopedPressAnyKey();
bool QuitRequested();                  // close request, or Control (Left) + Q held
// Answers a quit request: the settings (keys, name, tables) are saved, then the program ends.
[[noreturn]] void QuitProgram();
extern int32_t ChangePlayerCoords;

// ---- HUD ----
void GUI();
void DrawLives(int n, int x, int y, int angle);
