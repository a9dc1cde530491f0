#include "backend/admin_auth.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kivra::backend {
namespace {

HttpRequest request(std::string query, std::string authorization = {}) {
    HttpRequest req;
    req.method = "GET";
    req.path = "/admin/";
    req.query = std::move(query);
    if (!authorization.empty()) req.headers.emplace_back("authorization", authorization);
    return req;
}

TEST(AdminTokenTest, OnlyTheConfiguredTokenIsLetInAndAMissingConfigurationTurnsTheSideOff) {
    const std::string token(64, 'a');
    const AdminToken admin(token);
    struct Case {
        HttpRequest req;
        int status;  // 0: let in
    };
    const Case cases[] = {
        {request("", "Bearer " + token), 0},
        {request("", "bearer  " + token + " "), 0},
        {request("from=2027-01-01&token=" + token), 0},
        {request(""), 401},
        {request("", "Bearer " + token.substr(1)), 401},
        {request("", "Bearer " + token + "a"), 401},
        {request("", "Basic " + token), 401},
        {request("token="), 401},
        // The header is taken before the query: a wrong header is not mended by the query.
        {request("token=" + token, "Bearer wrong"), 401},
    };
    for (const Case& c : cases) {
        HttpResponse res;
        const bool admitted = admin.Admit(c.req, res);
        EXPECT_EQ(admitted, c.status == 0)
            << c.req.query << " / " << c.req.get_header_value("authorization");
        if (!admitted) {
            EXPECT_EQ(res.status, c.status);
            EXPECT_EQ(res.body.find(token), std::string::npos) << "the token is never echoed";
        }
    }
    HttpResponse res;
    EXPECT_FALSE(AdminToken().Admit(request("", "Bearer " + token), res));
    EXPECT_EQ(res.status, 404);
    EXPECT_FALSE(AdminToken().Matches(""));
}

TEST(AdminTokenTest, QueryValuesAreDecodedAndASecretFileIsReadOrNamed) {
    const HttpRequest req = request("a=1&b=x%20y+z&c&d=%zz&b=second&e=%4");
    EXPECT_EQ(req.query_value("a"), "1");
    EXPECT_EQ(req.query_value("b"), "x y z");
    EXPECT_EQ(req.query_value("c"), "");
    EXPECT_EQ(req.query_value("d"), "%zz");
    EXPECT_EQ(req.query_value("e"), "%4");
    EXPECT_EQ(req.query_value("missing"), "");

    const auto dir =
        std::filesystem::temp_directory_path() /
        ("kivra-admin-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const auto good = dir / "good", short_one = dir / "short";
    std::ofstream(good) << std::string(40, 'k') << "\n";
    std::ofstream(short_one) << "tiny\n";
    std::string secret, error;
    EXPECT_TRUE(ReadSecretFile(good.string(), 32, secret, error));
    EXPECT_EQ(secret, std::string(40, 'k'));
    for (const auto& bad : {short_one, dir / "missing"}) {
        EXPECT_FALSE(ReadSecretFile(bad.string(), 32, secret, error));
        EXPECT_TRUE(secret.empty());
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
        EXPECT_EQ(error.find("tiny"), std::string::npos) << "the secret is never in the error";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kivra::backend
