// The high-score screen: the last score and the best of this run, the local table beside the
// online one, the rows of the last game blinking, and the sync with the score server.
#include <cctype>
#include <cstdio>

#include "frontend/frontend.h"
#include "game/game.h"
#include "game/state.h"
#include "persist/persist.h"
#include "platform/gl.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "render/render.h"
#include "text/text.h"

namespace {
constexpr int kRows = 25;
constexpr float kLocalX = 100.0f, kOnlineX = 590.0f;
constexpr int kNoAnswerFrames = 240;   // how long the screen says a sync got no answer

std::string EightDigits(int32_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08d", int(v));
    return buf;
}

// Right-aligned in `width` characters: padded on the left, or only the last characters kept.
std::string RightAligned(const std::string& s, size_t width) {
    if (s.size() >= width) return s.substr(s.size() - width);
    return std::string(width - s.size(), ' ') + s;
}

std::string WithoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

// Rows whose score is the last game's are orange and shown only in the first half of the
// blink; every other row is white.
void DrawTable(const std::string* names, const std::string* scores, const std::string* levels, float x,
               int width, const std::string& last, int blink) {
    for (int a = 1; a <= kRows; ++a) {
        const int i = a - 1;
        const bool mine = WithoutSpaces(scores[i]) == last;
        if (mine && blink <= 14) continue;
        if (mine)
            plat::SetColor(255, 192, 0);
        else
            plat::SetColor(255, 255, 255);
        plat::DrawText(ScoreRowText(a, names[i], scores[i], levels[i], width), x, float(270 + 16 * a));
    }
    plat::SetColor(255, 255, 255);
}
}  // namespace

std::string ScoreRowText(int rank, const std::string& name, const std::string& score, const std::string& level,
                         int score_width) {
    std::string n = name.substr(0, 10);
    n.resize(10, ' ');
    for (size_t k = 0; k < n.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(n[k]);
        n[k] = char(k == 0 ? std::toupper(c) : std::tolower(c));
    }
    return RightAligned(std::to_string(rank), 2) + ").  " + " " + n + RightAligned(score, size_t(score_width)) +
           "    Level: " + RightAligned(level, 3);
}

void ShowScores(int sync) {
    const std::string last_text = EightDigits(LastScore);
    const std::string best_text = EightDigits(PersonalHighScore);
    plat::FlushKeys();
    int blink = 0;
    int no_answer = 0;   // frames the line under the tables still shows
    bool leave = false;
    do {
        if (QuitRequested()) QuitProgram();   // the settings are saved before the program ends
        plat::Cls();
        plat::SetColor(255, 255, 255);
        TPoly::_Begin();
        GridWorks();
        GridMove();
        gl::BeginLayer();   // the frame and headings stand still: kept as a picture
        GlowLine(512, 230, 512, 699, 0xFFFF00FF);
        GlowLine(32, 230, 992, 230, 0xFFFF00FF);
        GlowLine(32, 698, 992, 698, 0xFFFF00FF);
        VectorFont2("highscores", 1.5f, 2.0f, 0xFF80FF40, 0.0f, 3.0f, 1.0f, 0);
        VectorFont("last score achieved    : " + last_text, 2.0f, 5.5f, 0xFFFFFFFF, 0.0f, 1.0f, 1.0f, 0, size16);
        VectorFont("highscore:             : " + best_text, 2.0f, 7.0f, 0xFFFFFFFF, 0.0f, 1.0f, 1.0f, 0, size16);
        VectorFont(" online scores - press firekey to sync them", 2.25f, 34.25f, 0xFF00FFFF, 0.0f, 0.75f, 0.75f, 0,
                   size16);
        VectorFont("or press        to return to the main menu.", 2.5f, 35.5f, 0xFF00FFFF, 0.0f, 0.75f, 0.75f, 0,
                   size16);
        VectorFont("         escape", 2.5f, 35.5f, 0xFFFF4F70, 0.0f, 0.75f, 0.75f, 0, size16);
        VectorFont("  local scores     online scores", 2.0f, 9.0f, 0xFFFF0000, 0.0f, 1.0f, 1.0f, 0, size16);
        gl::EndLayer();
        TPoly::_End();
        const std::string last = std::to_string(LastScore);
        DrawTable(LocalHighscoreNames, LocalHighscoreScores, LocalHighscoreLevels, kLocalX, 10, last, blink);
        DrawTable(HighscoreNames, HighscoreScores, HighscoreLevels, kOnlineX, 11, last, blink);
        if (no_answer > 0) {
            --no_answer;
            plat::SetColor(255, 96, 64);
            plat::DrawText(kNoAnswerText, kOnlineX, 684.0f);   // between the last row and the frame
            plat::SetColor(255, 255, 255);
        }
        blink = (blink + 1) % 30;
        plat::Flip();

        if (plat::KeyHit(key::Escape)) leave = true;
        if (plat::KeyHit(firekey)) sync = 1;
        if (sync == 1) {
            sync = 0;
            const SyncReport report = SyncOnlineScores();
            no_answer = report.answered ? 0 : kNoAnswerFrames;
            if (report.escape) leave = true;   // pressed while it ran: the screen goes once it is over
        }
    } while (!leave && !plat::KeyHit(key::Escape));
    plat::FlushKeys();
}
