// The score server's two scripts. Every request is treated as hostile: the form is parsed
// strictly, every field checked, anything else answered with a plain 400.
#include "server/service.h"

#include <httplib.h>

#include <set>

#include "server/forms.h"

namespace scores {
namespace {

Answer Refuse(const std::string& why) { return {400, "bad request: " + why + "\n"}; }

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

Answer Fetch(const Form& form, ScoreDb& db) {
    std::string why;
    if (!OnlyKnownFields(form, {"action", "version", "date", "level", "user", "point"}, why)) return Refuse(why);
    std::string body;
    for (const ScoreRow& r : db.Best(kFetchRows)) {
        body += r.name + "\n" + std::to_string(r.score) + "\n" + std::to_string(r.level) + "\n";
    }
    return {200, body};
}

Answer Post(const Form& form, ScoreDb& db) {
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
    if (!db.Add(row)) return {500, "could not store the score\n"};
    return {200, "stored\n"};
}

}  // namespace

Answer AnswerScores(const std::string& body, ScoreDb& db) {
    auto form = ParseForm(body);
    if (!form) return Refuse("malformed form");
    const std::string action = Field(*form, "action");
    if (action == "1") return Fetch(*form, db);
    if (action == "2") return Post(*form, db);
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

void Mount(httplib::Server& server, ScoreDb& db, const std::vector<Announcement>& announce) {
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // One reply per connection: the game asks for keep-alive but never sends a second request.
    server.set_keep_alive_max_count(1);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };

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
        return true;
    };
    server.Post(kScorePath, [&db, reply, form_only](const httplib::Request& req, httplib::Response& res) {
        if (form_only(req, res)) reply(res, AnswerScores(req.body, db));
    });
    server.Post(kVersionPath, [&announce, reply, form_only](const httplib::Request& req, httplib::Response& res) {
        if (form_only(req, res)) reply(res, AnswerVersions(req.body, announce));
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
