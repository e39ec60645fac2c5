#include "launcher/product_profiles.h"

#include "build_settings.h"

#include <gtest/gtest.h>

namespace {

struct ProfileCase {
    const char* key;
    const char* displayName;  // Windows-1251 bytes
    const char* alias;
    const char* host;
    const char* port;
};

// "Онлайн" = CE ED EB E0 E9 ED, "Базовая" = C1 E0 E7 EE E2 E0 FF, "РК" = D0 CA, "РФ" = D0 D4.
const ProfileCase kProfiles[] = {
    {"VORKA_8", "VORKA 8", "VORKA8", VORKA_HOST_UA, "3395"},
    {"VORKA_8_Online", "VORKA 8 \xCE\xED\xEB\xE0\xE9\xED", "VORKA8", VORKA_HOST_UA, "43399"},
    {"VORKA_8_Base", "VORKA 8 \xC1\xE0\xE7\xEE\xE2\xE0\xFF", "VORKA8", VORKA_HOST_UA, "43398"},
    {"VORKA_8_", "VORKA 8 \xCE\xED\xEB\xE0\xE9\xED", "VORKA8", VORKA_HOST_UA, "3397"},
    {"VORKA_TEV", "VORKA TEV 2016", "VORKA TEV2020", VORKA_HOST_RU, "3395"},
    {"VORKA_TEV_Online", "VORKA TEV \xCE\xED\xEB\xE0\xE9\xED", "VORKA TEV2020", VORKA_HOST_RU_ONLINE, "43398"},
    {"VORKA_PK", "VORKA \xD0\xCA", "VORKA_PK", VORKA_HOST_KZ, "3395"},
    {"VORKA_PK_Free", "VORKA \xD0\xCA \xCE\xED\xEB\xE0\xE9\xED", "VORKA_PK", VORKA_HOST_KZ, "43400"},
    {"VORKA_PK_Online", "VORKA \xD0\xCA \xCE\xED\xEB\xE0\xE9\xED", "VORKA_PK", VORKA_HOST_KZ_ONLINE, "3397"},
    {"VORKA_LOD_UA", "VORKA LOD", "LOD_UA", VORKA_HOST_UA, "3395"},
    {"VORKA_LOD_UA_Online", "VORKA LOD \xCE\xED\xEB\xE0\xE9\xED", "LOD_UA", VORKA_HOST_UA, "43399"},
    {"VORKA_LOD_RK", "VORKA LOD \xD0\xCA", "LOD_RK", VORKA_HOST_KZ, "3395"},
    {"VORKA_LOD_RU", "VORKA LOD \xD0\xD4", "LOD_RU", VORKA_HOST_RU, "3395"},
};

TEST(ProductProfiles, EveryKeyResolvesToItsRow) {
    ASSERT_EQ(ProfileCount, sizeof kProfiles / sizeof kProfiles[0]);
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const ProfileCase& c = kProfiles[i];
        EXPECT_STREQ(ProfileTable[i].key, c.key) << "row " << i + 1;  // the order ./vorka profiles shows
        ConnectionSettings settings;
        settings.profileKey = c.key;
        settings.userName = "u";
        settings.password = "p";
        ResolveProfile(settings);
        EXPECT_EQ(settings.displayName, c.displayName) << "key: " << c.key;
        EXPECT_EQ(settings.profileKey, c.alias) << "key: " << c.key;  // the alias replaces the key
        EXPECT_EQ(settings.host, c.host) << "key: " << c.key;
        EXPECT_EQ(settings.port, c.port) << "key: " << c.key;
        EXPECT_EQ(settings.userName, "u");
        EXPECT_EQ(settings.password, "p");
    }
}

TEST(ProductProfiles, OnlyTheExactKeyMatches) {
    const char* const keys[] = {
        "", "vorka_8", "VORKA_8 ", " VORKA_8", "VORKA_8\t", "VORKA", "VORKA_8_O", "VORKA_8_Online_",
        "VORKA8", "VORKA_РК",  // Cyrillic letters where the key has Latin ones
    };
    for (const char* key : keys) {
        ConnectionSettings settings;
        settings.profileKey = key;
        ResolveProfile(settings);
        EXPECT_EQ(settings.displayName, "") << "key: " << key;
        EXPECT_EQ(settings.host, "") << "key: " << key;
        EXPECT_EQ(settings.port, "") << "key: " << key;
        EXPECT_EQ(settings.profileKey, key);
    }
}

TEST(ProductProfiles, AnAliasThatIsAlsoAKeyDoesNotResolveTwice) {
    ConnectionSettings settings;
    settings.profileKey = "VORKA_PK";
    ResolveProfile(settings);
    EXPECT_EQ(settings.profileKey, "VORKA_PK");
    EXPECT_EQ(settings.port, "3395");
    EXPECT_EQ(settings.host, VORKA_HOST_KZ);
}

TEST(ProductProfiles, KeysAreDistinctAndPlain) {
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const std::string key = ProfileTable[i].key;
        EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"),
                  std::string::npos) << key;
        for (std::size_t j = i + 1; j < ProfileCount; ++j) EXPECT_NE(key, ProfileTable[j].key);
    }
}

}  // namespace
