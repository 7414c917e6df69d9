// The local high-score table: a finished game's score finds its row, and the table is
// written to disk at once so that a later crash or quit cannot lose it.
#include <climits>
#include <cstdlib>

#include "game/state.h"
#include "persist/persist.h"

namespace {
// The number a score text begins with (leading blanks and a sign allowed); 0 when it has
// none, and held inside the integer range when it is too long.
long long ScoreValue(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return v;
}

// Rows r .. 23 move down by one (the old row 24 is lost) and the game takes row r.
void EnterRow(int r, int score) {
    for (int i = 24; i > r; --i) {
        LocalHighscoreNames[i] = LocalHighscoreNames[i - 1];
        LocalHighscoreScores[i] = LocalHighscoreScores[i - 1];
        LocalHighscoreLevels[i] = LocalHighscoreLevels[i - 1];
    }
    LocalHighscoreNames[r] = GameName(PlayerName);   // the name it was played under
    LocalHighscoreScores[r] = std::to_string(score);
    LocalHighscoreLevels[r] = std::to_string(Wave);
}
}  // namespace

void InsertScoreIntoLocaHighscoreList(int score) {
    LastScore = score;
    if (score > PersonalHighScore) PersonalHighScore = score;
    int row = -1;
    if (score > ScoreValue(LocalHighscoreScores[0])) {
        row = 0;
    } else if (score > ScoreValue(LocalHighscoreScores[24])) {
        for (int r = 1; r <= 24 && row < 0; ++r)
            if (ScoreValue(LocalHighscoreScores[r]) < score) row = r;
    }
    if (row < 0) return;
    EnterRow(row, score);
    SaveSettings();
}
