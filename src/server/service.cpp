// The score server's answers. Every request is treated as hostile: forms are parsed
// strictly, every field checked, replays size-capped, anything else answered with a plain
// 4xx; posts from one address (IPv6: one /64) beyond its share get 429.
#include "server/service.h"

#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "server/forms.h"
#include "server/holdings.h"
#include "server/metrics.h"
#include "server/ranges.h"
#include "server/replay_header.h"
#include "server/request_log.h"
#include "server/videos.h"
#include "server/web.h"

namespace scores {
namespace {

Answer Refuse(const std::string& why) { return {400, "bad request: " + why + "\n"}; }
// A store call failed: counted for the operators.
Answer Busy() {
    ++g_store_errors;
    return {503, "the score store is busy; try again in a few seconds\n"};
}
// The pages run no script and load nothing but their own icon.
const char* const kPagePolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; media-src 'self'";

// Every field is one of `known` and its value printable text of modest length.
bool OnlyKnownFields(const Form& form, const std::set<std::string>& known, std::string& why) {
    for (const auto& [name, value] : form) {
        if (!known.count(name)) {
            why = "unknown field";
            return false;
        }
        if (!PrintableText(value, 64)) {
            why = "field " + name + " is not short printable text";
            return false;
        }
    }
    return true;
}

std::string Field(const Form& form, const std::string& name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

Answer Fetch(const Form& form, Store& store, bool verified_only) {
    std::string why;
    if (!OnlyKnownFields(form, {"action", "version", "date", "level", "user", "point"}, why)) return Refuse(why);
    const auto rows = store.ReadBest(kFetchRows, verified_only);
    if (!rows) return Busy();
    std::string body;
    for (const ScoreRow& r : *rows) {
        body += r.name + "\n" + std::to_string(r.score) + "\n" + std::to_string(r.level) + "\n";
    }
    return {200, body};
}

Answer Post(const Form& form, Store& store) {
    std::string why;
    if (!OnlyKnownFields(form, {"action", "user", "level", "point", "date", "version", "platform"}, why)) {
        return Refuse(why);
    }
    for (const char* required : {"user", "level", "point"}) {
        if (!form.count(required)) return Refuse(std::string("missing ") + required);
    }
    ScoreRow row;
    row.name = Field(form, "user");
    if (!ValidName(row.name)) return Refuse("user must be 1 to 32 printable characters");
    auto score = ParseCount(Field(form, "point"), 10);
    if (!score) return Refuse("point must be a whole number");
    auto level = ParseCount(Field(form, "level"), 6);
    if (!level) return Refuse("level must be a whole number");
    row.score = *score, row.level = *level;
    row.date = Field(form, "date"), row.version = Field(form, "version"), row.platform = Field(form, "platform");
    if (row.date.size() > 32 || row.version.size() > 16 || row.platform.size() > 16) return Refuse("field too long");
    if (!store.Add(row)) return Busy();
    ++g_scores_posted;
    return {200, "stored\n"};
}

// The client's address: the connection's, or for a trusted reverse proxy the last address
// its X-Forwarded-For names. The proxy adds its value last, after any the client sent,
// whether on the same line or a line of its own: the last value of the last line counts.
std::string ClientAddress(const httplib::Request& req, const std::string& trusted_proxy) {
    if (trusted_proxy.empty() || req.remote_addr != trusted_proxy) return req.remote_addr;
    const size_t lines = req.get_header_value_count("X-Forwarded-For");
    std::string forwarded = lines ? req.get_header_value("X-Forwarded-For", lines - 1) : std::string();
    const size_t comma = forwarded.rfind(',');
    if (comma != std::string::npos) forwarded = forwarded.substr(comma + 1);
    forwarded.erase(0, forwarded.find_first_not_of(' '));
    forwarded.erase(forwarded.find_last_not_of(' ') + 1);
    return forwarded.empty() || forwarded.size() > 64 ? req.remote_addr : forwarded;
}

// Who asks for an operators' page: the connection's address, but for the trusted proxy only
// the client it forwards for (its own address grants nothing, so that the proxy in front does
// not open these pages to everyone); empty when the proxy names nobody.
std::string AdminClient(const httplib::Request& req, const std::string& trusted_proxy) {
    if (trusted_proxy.empty() || req.remote_addr != trusted_proxy) return req.remote_addr;
    if (req.get_header_value_count("X-Forwarded-For") == 0) return "";
    const std::string client = ClientAddress(req, trusted_proxy);
    return client == req.remote_addr ? std::string() : client;
}

}  // namespace

Answer AnswerScores(const std::string& body, Store& store, bool verified_only) {
    auto form = ParseForm(body);
    if (!form) return Refuse("malformed form");
    const std::string action = Field(*form, "action");
    if (action == "1") return Fetch(*form, store, verified_only);
    if (action == "2") return Post(*form, store);
    return Refuse("unknown action");
}

Answer AnswerVersions(const std::string& body, const std::vector<Announcement>& announce) {
    auto form = ParseForm(body);
    if (!form) return Refuse("malformed form");
    std::string why;
    if (!OnlyKnownFields(*form, {"action", "GameName", "GameVersion"}, why)) return Refuse(why);
    if (Field(*form, "action") != "1") return Refuse("unknown action");
    std::string out;
    for (const Announcement& a : announce) out += a.game_id + "\n" + a.version + "\n";
    return {200, out};
}

bool ParseAnnouncement(const std::string& text, Announcement& out) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    Announcement a{text.substr(0, eq), text.substr(eq + 1)};
    if (a.game_id.empty() || a.version.empty() || !PrintableText(a.game_id, 64) || !PrintableText(a.version, 64)) {
        return false;
    }
    out = a;
    return true;
}

bool PostLimiter::Allow(const std::string& address, std::chrono::steady_clock::time_point now) {
    if (per_minute_ <= 0) return true;
    std::lock_guard<std::mutex> lock(m_);
    // Full buckets carry no information: forget them now and then so the map stays small.
    if (buckets_.size() > 100000) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            it = now - it->second.last > std::chrono::minutes(1) ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, fresh] = buckets_.try_emplace(address);
    Bucket& b = it->second;
    if (fresh) {
        b.tokens = per_minute_;
    } else {
        const double refill = std::chrono::duration<double>(now - b.last).count() * per_minute_ / 60.0;
        b.tokens = std::min<double>(per_minute_, b.tokens + refill);
    }
    b.last = now;
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

void Mount(httplib::Server& server, Store& store, const ServiceOptions& options, PostLimiter& limiter) {
    server.set_payload_max_length(kMaxReplayBytes);
    // Only the videos and posters are sent in ranges (ServeFile reads Range itself); every
    // other answer (a page, a replay file, a refusal) goes out whole, whatever Range says.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        const_cast<httplib::Request&>(req).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // One reply per connection: the game asks for keep-alive but never sends a second request.
    server.set_keep_alive_max_count(1);

    auto reply = [](httplib::Response& res, const Answer& a) {
        res.status = a.status;
        res.set_content(a.body, "text/plain; charset=us-ascii");
    };
    auto form_only = [reply](const httplib::Request& req, httplib::Response& res) {
        const std::string type = req.get_header_value("Content-Type");
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
            reply(res, Refuse("expected a form (application/x-www-form-urlencoded)"));
            return false;
        }
        if (req.body.size() > kMaxBody) {
            reply(res, {413, "form too large\n"});
            return false;
        }
        return true;
    };
    auto allowed = [&options, &limiter, reply](const httplib::Request& req, httplib::Response& res) {
        const std::string client = AddressGroup(ClientAddress(req, options.trusted_proxy));
        if (limiter.Allow(client, std::chrono::steady_clock::now())) return true;
        reply(res, {429, "too many posts from your address; try again in a minute\n"});
        res.set_header("Retry-After", "60");
        return false;
    };

    server.Post(kScorePath, [&store, &options, reply, form_only, allowed](const httplib::Request& req,
                                                                         httplib::Response& res) {
        if (!form_only(req, res)) return;
        auto form = ParseForm(req.body);
        if (form && Field(*form, "action") == "2" && !allowed(req, res)) return;
        reply(res, AnswerScores(req.body, store, options.verified_only));
    });
    server.Post(kVersionPath, [&options, reply, form_only](const httplib::Request& req, httplib::Response& res) {
        if (form_only(req, res)) reply(res, AnswerVersions(req.body, options.announce));
    });

    // Replays: uploaded whole, each game once, checked later by the verifiers; only verified
    // ones go out.
    server.Post(kReplayPath, [&store, &options, reply, allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        if (req.body.size() > kMaxReplayBytes) return reply(res, {413, "replay too large\n"});
        std::string why;
        auto facts = ReadReplayFacts(req.body, why);
        if (!facts) return reply(res, Refuse("not a replay: " + why));
        // Checks and stored bytes are shared per address group (IPv6 per /64), as posts are.
        NewReplay replay{facts->player, req.body, facts->game_key, facts->outcome_key,
                         AddressGroup(ClientAddress(req, options.trusted_proxy))};
        replay.claimed_score = facts->score, replay.claimed_wave = facts->wave;
        const UploadResult up = store.AddReplay(replay, options.upload_limits);
        switch (up.outcome) {
            case UploadOutcome::Stored: {
                // "stored ID", then the verdict when it came while the upload waited, else
                // "pending".
                bool decided = false;
                if (options.await_verdict) decided = options.await_verdict(up.id, replay.address);
                else if (options.replay_added) options.replay_added();
                std::string verdict = "pending";
                if (decided) {
                    if (auto info = store.Replay(up.id)) {
                        verdict = StatusName(info->status);
                        // The checker's reason, once (another build's answer names itself).
                        if (info->detail.rfind(verdict + ":", 0) == 0) verdict = info->detail;
                        else if (info->status != ReplayStatus::Verified && !info->detail.empty()) {
                            verdict += ": " + info->detail;
                        }
                    }
                }
                return reply(res, {200, "stored " + std::to_string(up.id) + "\n" + verdict + "\n"});
            }
            case UploadOutcome::Copy:
                return reply(res, {409, "this game was uploaded already (replay " + std::to_string(up.id) + ")\n"});
            case UploadOutcome::TooManyPending:
            case UploadOutcome::TooManyBytes:
                reply(res, {429, up.outcome == UploadOutcome::TooManyPending
                                     ? "your address has " + std::to_string(options.upload_limits.pending) +
                                           " replays waiting for their check; send more once they are checked\n"
                                     : "your address has too many bytes of replays waiting; send more later\n"});
                res.set_header("Retry-After", "60");
                return;
            case UploadOutcome::Unavailable: break;
        }
        reply(res, Busy());
        res.set_header("Retry-After", "5");
    });
    server.Get(R"(/replays/(\d{1,18}))", [&store, reply](const httplib::Request& req, httplib::Response& res) {
        const int64_t id = std::stoll(req.matches[1]);
        bool unavailable = false;
        auto body = store.VerifiedReplayBody(id, &unavailable);
        if (!body) {
            reply(res, unavailable ? Busy() : Answer{404, "no verified replay " + std::to_string(id) + "\n"});
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"" + ReplayFileName(id) + "\"");
        res.set_content(*body, "application/octet-stream");
    });
    // The newest uploads and their verdicts (kept after a rejected body is dropped).
    auto shown_replays = [&store]() -> std::optional<std::vector<ReplayInfo>> {
        auto replays = store.RecentReplays(kPageRows);
        if (replays) {
            replays->erase(std::remove_if(replays->begin(), replays->end(), [](const ReplayInfo& r) { return r.hidden; }),
                           replays->end());
        }
        return replays;
    };
    server.Get(kReplayPath, [shown_replays, reply](const httplib::Request&, httplib::Response& res) {
        const auto replays = shown_replays();
        if (!replays) return reply(res, Busy());
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(ReplaysPage(*replays), "text/html; charset=utf-8");
    });
    server.Get("/api/replays.json", [shown_replays, reply](const httplib::Request&, httplib::Response& res) {
        const auto replays = shown_replays();
        if (!replays) return reply(res, Busy());
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(ReplaysJson(*replays), "application/json");
    });

    // The leaderboard for people and for tools: the board in its views, a page per player
    // (/player/NAME, the name percent-encoded), a page per replay.
    auto page_headers = [](httplib::Response& res) {
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
    };
    auto board = [&store, &options, reply, page_headers](const httplib::Request& req, httplib::Response& res,
                                               const std::string& player, bool json) {
        std::string why;
        auto view = ParseBoardView(req.params, json, why);
        if (!view) return reply(res, Refuse(why));
        if (!player.empty()) view->player = player, view->best_per_player = false;
        const auto rows = store.ReadBoard(QueryFor(*view, int64_t(std::time(nullptr))));
        if (!rows) return reply(res, Busy());
        const bool more = rows->size() > size_t(kBoardRows);
        std::vector<ScoreRow> shown(rows->begin(), rows->begin() + std::min(rows->size(), size_t(kBoardRows)));
        if (json) {
            res.set_header("X-Content-Type-Options", "nosniff");
            return res.set_content(ScoresJson(shown, (view->page - 1) * kBoardRows + 1), "application/json");
        }
        page_headers(res);
        if (!player.empty() && shown.empty() && view->page == 1) res.status = 404;
        res.set_content(LeaderboardPage(shown, *view, more, !options.videos.empty()), "text/html; charset=utf-8");
    };
    server.Get("/", [board](const httplib::Request& req, httplib::Response& res) { board(req, res, "", false); });
    server.Get("/api/scores.json",
               [board](const httplib::Request& req, httplib::Response& res) { board(req, res, "", true); });
    // Matched on the path as the library decoded it, where a name's "/" (sent as %2F) is one.
    server.Get(R"(/player/.+)", [board, reply](const httplib::Request& req, httplib::Response& res) {
        // The name from the request as sent, decoded here strictly, not from the path as
        // the HTTP library decoded it.
        const std::string target = req.target.substr(0, req.target.find('?'));
        const std::string prefix = "/player/";
        auto name = target.rfind(prefix, 0) == 0 && target.size() <= prefix.size() + 3 * 32
                        ? PercentDecode(target.substr(prefix.size()))
                        : std::nullopt;
        if (!name || !ValidName(*name)) return reply(res, Refuse("a player's name is 1 to 32 printable characters"));
        board(req, res, *name, false);
    });
    server.Get(R"(/replay/(\d{1,18}))", [&store, &options, reply, page_headers](const httplib::Request& req,
                                                                                httplib::Response& res) {
        const int64_t id = std::stoll(req.matches[1]);
        auto all = store.ReadReplay(id);
        if (!all) return reply(res, Busy());
        // A replay whose row a moderator hid is not shown, its player's name with it.
        if (!*all || (*all)->hidden) return reply(res, {404, "no replay " + std::to_string(id) + "\n"});
        page_headers(res);
        res.set_content(ReplayPage(**all, !options.videos.empty()), "text/html; charset=utf-8");
    });
    // A verified game (by its replay's id) with its video; nothing of other replays.
    server.Get(R"(/games/(\d{1,18}))", [&store, &options, reply, page_headers](const httplib::Request& req,
                                                                              httplib::Response& res) {
        const int64_t id = std::stoll(req.matches[1]);
        auto all = store.ReadReplay(id);
        if (!all) return reply(res, Busy());
        if (!*all || (*all)->hidden || (*all)->status != ReplayStatus::Verified) {
            return reply(res, {404, "no verified game " + std::to_string(id) + "\n"});
        }
        VideoState video = VideoState::Pending;
        if (!options.videos.empty()) {
            const auto state = store.ReadVideoState(id);
            if (!state) return reply(res, Busy());
            video = *state;
            // Made, but not (yet) seen in this instance's folder: not ready here.
            std::error_code ec;
            if (video == VideoState::Ready && !std::filesystem::exists(VideoFile(options.videos, id), ec)) {
                video = VideoState::Pending;
            }
        }
        page_headers(res);
        res.set_content(GamePage(**all, video, !options.videos.empty()), "text/html; charset=utf-8");
    });
    // Its video and poster, from the videos folder, in byte ranges as browsers ask for them.
    auto game_file = [&store, &options, reply](const httplib::Request& req, httplib::Response& res, bool video) {
        const int64_t id = std::stoll(req.matches[1]);
        const Answer missing{404, std::string("no ") + (video ? "video" : "poster") + " of game " + std::to_string(id) + "\n"};
        if (options.videos.empty()) return reply(res, missing);
        auto all = store.ReadReplay(id);
        if (!all) return reply(res, Busy());
        if (!*all || (*all)->hidden || (*all)->status != ReplayStatus::Verified) return reply(res, missing);
        // Only a video the store counts as made: a file left in the folder under this id by
        // another game (a store restored from an older copy) is not this game's.
        const auto state = store.ReadVideoState(id);
        if (!state) return reply(res, Busy());
        if (*state != VideoState::Ready) return reply(res, missing);
        const std::string path = video ? VideoFile(options.videos, id) : PosterFile(options.videos, id);
        if (!ServeFile(req, res, path, video ? "video/webm" : "image/png")) reply(res, missing);
    };
    server.Get(R"(/games/(\d{1,18})/video\.webm)",
               [game_file](const httplib::Request& req, httplib::Response& res) { game_file(req, res, true); });
    server.Get(R"(/games/(\d{1,18})/poster\.png)",
               [game_file](const httplib::Request& req, httplib::Response& res) { game_file(req, res, false); });
    server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "max-age=86400");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_content(reinterpret_cast<const char*>(kFaviconPng), kFaviconPng_size, "image/png");
    });

    // The operators' pages, for the addresses --admin-from names only.
    auto admin = [&options, reply](const httplib::Request& req, httplib::Response& res) {
        if (InNetworks(AdminClient(req, options.trusted_proxy), options.admin_from)) return true;
        reply(res, {403, "forbidden\n"});
        return false;
    };
    server.Get("/healthz", [&store, admin, reply](const httplib::Request& req, httplib::Response& res) {
        if (!admin(req, res)) return;
        if (store.Healthy()) return reply(res, {200, "ok\n"});
        ++g_store_errors;
        reply(res, {503, "the score store does not answer\n"});
    });
    // The count of waiting replays is asked of the store at most once a second.
    auto pending = std::make_shared<std::pair<std::mutex, std::pair<std::chrono::steady_clock::time_point, int64_t>>>();
    pending->second.second = -1;
    server.Get("/metrics", [&store, admin, pending](const httplib::Request& req, httplib::Response& res) {
        if (!admin(req, res)) return;
        int64_t waiting;
        {
            std::lock_guard<std::mutex> lock(pending->first);
            auto& [when, count] = pending->second;
            const auto now = std::chrono::steady_clock::now();
            if (when == std::chrono::steady_clock::time_point() || now - when >= std::chrono::seconds(1)) {
                count = store.PendingJobs();
                if (count < 0) ++g_store_errors;
                when = now;
            }
            waiting = count;
        }
        res.set_content(RenderMetrics(waiting), "text/plain; version=0.0.4; charset=utf-8");
    });

    // Every answer: counted, and one line in the log.
    server.set_logger([&options](const httplib::Request& req, const httplib::Response& res) {
        CountRequest(req.path, res.status);
        WriteLogLine(CombinedLine(ClientAddress(req, options.trusted_proxy), std::time(nullptr),
                                  req.method + " " + req.target + " " + req.version, res.status, res.body.size(),
                                  req.get_header_value("Referer"), req.get_header_value("User-Agent")));
    });

    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content("error " + std::to_string(res.status) + "\n", "text/plain");
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("internal error\n", "text/plain");
    });
}

}  // namespace scores
