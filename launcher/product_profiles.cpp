// This file is compiled with the execution character set Windows-1251 (see CMakeLists.txt): the
// display names below are written as Russian text and stored as single-byte Windows-1251 strings.
#include "product_profiles.h"

#include "build_settings.h"

#include <cstring>

const ProductProfile ProfileTable[] = {
    {"VORKA_8", "VORKA 8", "VORKA8", ServerEndpoint::ServerUa, "3395"},
    {"VORKA_8_Online", "VORKA 8 Онлайн", "VORKA8", ServerEndpoint::ServerUa, "43399"},
    {"VORKA_8_Base", "VORKA 8 Базовая", "VORKA8", ServerEndpoint::ServerUa, "43398"},
    {"VORKA_8_", "VORKA 8 Онлайн", "VORKA8", ServerEndpoint::ServerUa, "3397"},
    {"VORKA_TEV", "VORKA TEV 2016", "VORKA TEV2020", ServerEndpoint::ServerRu, "3395"},
    {"VORKA_TEV_Online", "VORKA TEV Онлайн", "VORKA TEV2020", ServerEndpoint::ServerRuOnline, "43398"},
    // "РК" in the display names is Cyrillic; the keys and aliases use the Latin P and K.
    {"VORKA_PK", "VORKA РК", "VORKA_PK", ServerEndpoint::ServerKz, "3395"},
    {"VORKA_PK_Free", "VORKA РК Онлайн", "VORKA_PK", ServerEndpoint::ServerKz, "43400"},
    {"VORKA_PK_Online", "VORKA РК Онлайн", "VORKA_PK", ServerEndpoint::ServerKzOnline, "3397"},
    {"VORKA_LOD_UA", "VORKA LOD", "LOD_UA", ServerEndpoint::ServerUa, "3395"},
    {"VORKA_LOD_UA_Online", "VORKA LOD Онлайн", "LOD_UA", ServerEndpoint::ServerUa, "43399"},
    {"VORKA_LOD_RK", "VORKA LOD РК", "LOD_RK", ServerEndpoint::ServerKz, "3395"},
    {"VORKA_LOD_RU", "VORKA LOD РФ", "LOD_RU", ServerEndpoint::ServerRu, "3395"},
};

const std::size_t ProfileCount = sizeof ProfileTable / sizeof ProfileTable[0];

const ProductProfile ProjectShortcutKz = {"", "MSProject Online", "MSProj", ServerEndpoint::ServerKzOnline, "3397"};
const ProductProfile ProjectShortcutUa = {"", "MSProject Online", "MSProj", ServerEndpoint::ServerUa, "3397"};

const char* HostOf(ServerEndpoint endpoint) {
    switch (endpoint) {
        case ServerEndpoint::ServerUa: return VORKA_HOST_UA;
        case ServerEndpoint::ServerRu: return VORKA_HOST_RU;
        case ServerEndpoint::ServerRuOnline: return VORKA_HOST_RU_ONLINE;
        case ServerEndpoint::ServerKz: return VORKA_HOST_KZ;
        case ServerEndpoint::ServerKzOnline: return VORKA_HOST_KZ_ONLINE;
    }
    return "";
}

const ServerEndpoint Endpoints[] = {ServerEndpoint::ServerUa, ServerEndpoint::ServerRu, ServerEndpoint::ServerRuOnline,
                                     ServerEndpoint::ServerKz, ServerEndpoint::ServerKzOnline};
const std::size_t EndpointCount = sizeof Endpoints / sizeof Endpoints[0];

const char* EndpointName(ServerEndpoint endpoint) {
    switch (endpoint) {
        case ServerEndpoint::ServerUa: return "ServerUa";
        case ServerEndpoint::ServerRu: return "ServerRu";
        case ServerEndpoint::ServerRuOnline: return "ServerRuOnline";
        case ServerEndpoint::ServerKz: return "ServerKz";
        case ServerEndpoint::ServerKzOnline: return "ServerKzOnline";
    }
    return "";
}

std::string RecordedServer(const std::string& record, ServerEndpoint endpoint) {
    const std::string key = std::string("host.") + EndpointName(endpoint) + "=";
    std::string server;
    int lines = 0;
    for (std::size_t start = 0; start < record.size();) {
        std::size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        if (record.compare(start, key.size(), key) == 0) {
            const std::size_t valueEnd = end > start + key.size() && record[end - 1] == '\r' ? end - 1 : end;
            server = record.substr(start + key.size(), valueEnd - start - key.size());
            ++lines;
        }
        start = end + 1;
    }
    if (lines != 1) return std::string();
    for (const char c : server) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!allowed) return std::string();
    }
    return server;
}

bool RecordNamesEveryServer(const std::string& record) {
    for (std::size_t i = 0; i < EndpointCount; ++i) {
        if (RecordedServer(record, Endpoints[i]).empty()) return false;
    }
    return true;
}

const ProductProfile* ResolveProfile(ConnectionSettings& settings) {
    // The first matching row decides: a matched key is replaced by its alias, and no alias
    // equals the key of a later row, so going on would change nothing.
    for (std::size_t i = 0; i < ProfileCount; ++i) {
        const ProductProfile& row = ProfileTable[i];
        if (settings.profileKey == row.key) {
            settings.displayName = row.displayName;
            settings.profileKey = row.alias;
            settings.host = HostOf(row.endpoint);
            settings.port = row.port;
            return &row;
        }
    }
    return nullptr;
}
