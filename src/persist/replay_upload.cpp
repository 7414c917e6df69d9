// The sync's replay upload: after the score post, the replay of the game just posted goes
// to the score server so that it can verify the score.
#include <cctype>

#include "game/state.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "replay/replay.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void SendReplay() {
    // Only a replay that was kept, and only of the game whose score was just posted.
    if (LastReplayPath.empty()) return;
    const Replay& game = LastRecordedGame();
    if (game.score != Score || game.wave != Wave || Lower(game.player) != Lower(PlayerName)) return;
    const ScoreServer server = ScoreServerAddress();
    if (!server.valid) return;
    const std::vector<uint8_t> body = EncodeReplay(game);
    // The same bounded waits as the rest of the sync; any failure passes in silence.
    const NetLimits& lim = OnlineLimits;
    const uint32_t ip = plat::ResolveHost(server.host, lim.resolve_ms);
    std::unique_ptr<plat::TcpStream> s = ip ? plat::TcpStream::Connect(ip, server.port, lim.connect_ms) : nullptr;
    if (!s) return;
    s->SetTimeout(lim.read_ms);
    s->SetDeadline(lim.exchange_ms);
    s->SetMaxLine(lim.max_line);
    std::string request = "POST /replays HTTP/1.0\r\nHost: " + server.host +
                          "\r\nContent-type: application/octet-stream\r\nUser-agent: vopapost/1.0\r\n"
                          "Content-length: " + std::to_string(body.size()) + "\r\n\r\n";
    request.append(reinterpret_cast<const char*>(body.data()), body.size());
    s->WriteBytes(request.data(), request.size());
    s->ReadLine();   // the status line: the upload is taken in before the connection goes
}
