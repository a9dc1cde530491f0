#include "backend/settings_rules.h"

#include <openssl/sha.h>

#include <cmath>
#include <set>

#include "platform/remotesettings/settings_catalogue.h"

namespace kivra::backend {

namespace {

using nlohmann::json;

// A percentage to a hundredth, as basis points; -1 when it is not a number from 0 to 100 with
// at most two decimals.
int basis_points(const json& v) {
    if (!v.is_number()) return -1;
    const double p = v.get<double>();
    if (!(p >= 0 && p <= 100)) return -1;
    const double bp = p * 100;
    const double whole = std::round(bp);
    if (std::fabs(bp - whole) > 1e-6) return -1;
    return static_cast<int>(whole);
}

std::string check_values(const json& values) {
    if (!values.is_object()) return "\"values\" must be an object of settings";
    return engine::remotesettings::CheckSettingsObject(values);
}

}  // namespace

bool IsRuleName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

int AssignmentBucket(const std::string& rule, const std::string& install) {
    const std::string text = rule + "/" + install;
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | md[i];
    return static_cast<int>(n % 10000);
}

std::vector<Rule> ParseRules(const json& rules, std::string& error) {
    error.clear();
    std::vector<Rule> out;
    if (rules.is_null()) return out;
    if (!rules.is_array()) {
        error = "\"rules\" must be a list";
        return {};
    }
    std::set<std::string> names;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const json& r = rules[i];
        std::string where = "rules[" + std::to_string(i) + "]";
        if (!r.is_object() || !r.contains("name") || !r["name"].is_string() ||
            !IsRuleName(r["name"].get<std::string>())) {
            error = where + ": a rule needs a \"name\" of 1 to 64 letters, digits, '_', '-', '.'";
            return {};
        }
        Rule rule;
        rule.name = r["name"];
        where += " \"" + rule.name + "\"";
        if (!names.insert(rule.name).second) {
            error = where + ": another rule has that name";
            return {};
        }
        for (const auto& [key, value] : r.items()) {
            if (key != "name" && key != "percent" && key != "values" && key != "variants") {
                error = where + ": \"" + key.substr(0, 60) + "\" is not part of a rule";
                return {};
            }
        }
        if (r.contains("variants") == r.contains("percent")) {
            error = where +
                    ": a rule is a rollout (\"percent\" and \"values\") or an experiment "
                    "(\"variants\")";
            return {};
        }
        if (r.contains("percent")) {
            Variant v;
            v.name = "rollout";
            v.basis_points = basis_points(r["percent"]);
            if (v.basis_points < 0) {
                error = where + ": \"percent\" must be a number from 0 to 100 (to a hundredth)";
                return {};
            }
            v.values = r.value("values", json::object());
            if (std::string p = check_values(v.values); !p.empty()) {
                error = where + ": " + p;
                return {};
            }
            rule.variants.push_back(std::move(v));
        } else {
            rule.experiment = true;
            if (r.contains("values")) {
                error = where + ": an experiment's values go in its variants";
                return {};
            }
            const json& vs = r["variants"];
            if (!vs.is_array() || vs.empty() || vs.size() > 20) {
                error = where + ": \"variants\" must be a list of 1 to 20 variants";
                return {};
            }
            std::set<std::string> variant_names;
            int total = 0;
            for (const json& vj : vs) {
                if (!vj.is_object() || !vj.contains("name") || !vj["name"].is_string() ||
                    !IsRuleName(vj["name"].get<std::string>())) {
                    error = where +
                            ": a variant needs a \"name\" of 1 to 64 letters, digits, "
                            "'_', '-', '.'";
                    return {};
                }
                Variant v;
                v.name = vj["name"];
                const std::string at = where + ": variant \"" + v.name + "\"";
                if (!variant_names.insert(v.name).second) {
                    error = at + ": another variant has that name";
                    return {};
                }
                for (const auto& [key, value] : vj.items()) {
                    if (key != "name" && key != "percent" && key != "values") {
                        error = at + ": \"" + key.substr(0, 60) + "\" is not part of a variant";
                        return {};
                    }
                }
                v.basis_points = vj.contains("percent") ? basis_points(vj["percent"]) : -1;
                if (v.basis_points < 0) {
                    error = at + ": \"percent\" must be a number from 0 to 100 (to a hundredth)";
                    return {};
                }
                total += v.basis_points;
                v.values = vj.value("values", json::object());
                if (std::string p = check_values(v.values); !p.empty()) {
                    error = at + ": " + p;
                    return {};
                }
                rule.variants.push_back(std::move(v));
            }
            if (total > 10000) {
                error = where + ": the variants take more than 100 % in all";
                return {};
            }
        }
        out.push_back(std::move(rule));
    }
    return out;
}

Resolved ResolveSettings(const json& base, const std::vector<Rule>& rules,
                         const std::string& install) {
    Resolved r;
    r.values = base.is_object() ? base : json::object();
    if (install.empty()) return r;
    for (const Rule& rule : rules) {
        const int bucket = AssignmentBucket(rule.name, install);
        int from = 0;
        const Variant* in = nullptr;
        for (const Variant& v : rule.variants) {
            if (bucket >= from && bucket < from + v.basis_points) {
                in = &v;
                break;
            }
            from += v.basis_points;
        }
        r.places.emplace_back(rule.name, in ? in->name : "");
        if (!in) continue;
        for (const auto& [key, value] : in->values.items()) r.values[key] = value;
        if (rule.experiment) r.experiments.emplace_back(rule.name, in->name);
    }
    return r;
}

}  // namespace kivra::backend
